/*
 * Runs a real server on a loopback port, sends it raw requests and checks both the answer and what
 * the request left behind in the hub: broadcasts, remembered alerts and lines queued for
 * registered readers. The cases follow a request through its stages: reading the head, the Host
 * check, the origin rules, the body and its length, then the route itself. Tests that need other
 * options, such as a short timeout or a dashboard origin, start their own TestServer with a
 * callback that edits them. Hub hooks are set on the running server, and readers must be
 * registered before the posts whose lines they are to receive live.
 */
#include "server/routes.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "common/hub_poster.hpp"
#include "server/local_origin.hpp"
#include "test_support.hpp"

namespace gc::server {
namespace {

using support::Conn;
using support::http_exchange;
using support::parse_response;
using support::request;
using support::Response;
using support::TempDir;
using support::TestServer;

// The only one of these bodies without a "t" member, so it has no kind by which a reader could
// filter it.
constexpr std::string_view kAlert = R"({"event":"follow","vars":{"name":"ann"}})";
constexpr std::string_view kChat = R"({"t":"chat","platform":"twitch","text":"hi"})";
constexpr std::string_view kValorant = R"({"t":"valorant","player":"Ace","rr":10})";
constexpr std::string_view kTrack = R"({"t":"nowplaying","kind":"track","title":"Song"})";

// Gives each test a fresh server and hub, which is why the tests can expect exact broadcast counts
// and alert ids that start at 1. The folder is declared before the server so that it is destroyed
// after it.
struct RoutesFixture : ::testing::Test {
  TempDir root;
  std::unique_ptr<TestServer> server;
  void SetUp() override {
    // This page is also what a request with an empty path or "/" is answered with, so the routing
    // tests compare against its text.
    root.write("overlay/overlay.html", "<html>overlay</html>");
    server = std::make_unique<TestServer>(root.path());
  }
  Response send(std::string_view req) { return http_exchange(server->port(), req); }
};

TEST_F(RoutesFixture, RefusesEveryHostThatIsNotALoopbackName) {
  struct Case {
    std::string host_lines;
    int status;
  };
  // The name must match as a whole: a loopback name at the front of a longer one does not count,
  // nor do empty labels as in "a..localhost". A port may be left out, but one that is given must
  // be a number in range, so 99999 is refused. No Host, an empty one, or a second one after a good
  // one is refused too.
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:4747\r\n", 200},
      {"Host: 127.0.0.1\r\n", 200},
      {"Host: localhost\r\n", 200},
      {"host: LOCALHOST:8080\r\n", 200},
      {"Host: gc-0123456789abcdef.localhost:4747\r\n", 200},
      {"Host: a.b.localhost\r\n", 200},
      {"Host: [::1]:4747\r\n", 200},
      {"Host: [::1]\r\n", 200},
      {"", 403},
      {"Host: \r\n", 403},
      {"Host: evil.example\r\n", 403},
      {"Host: evil.example:4747\r\n", 403},
      {"Host: 127.0.0.1.evil.example\r\n", 403},
      {"Host: localhost.evil.example\r\n", 403},
      {"Host: .localhost\r\n", 403},
      {"Host: a..localhost\r\n", 403},
      {"Host: 127.0.0.2:4747\r\n", 403},
      {"Host: 0.0.0.0:4747\r\n", 403},
      {"Host: [::2]:4747\r\n", 403},
      {"Host: localhost:abc\r\n", 403},
      {"Host: localhost:99999\r\n", 403},
      {"Host: localhost\r\nHost: evil.example\r\n", 403},
  };
  for (const auto& c : cases) {
    const Response r = send("GET /hub-status HTTP/1.1\r\n" + c.host_lines + "\r\n");
    EXPECT_EQ(r.status, c.status) << c.host_lines;
    if (c.status == 403) {
      EXPECT_EQ(r.body, "host not allowed") << c.host_lines;
    }
  }
}

TEST_F(RoutesFixture, HostCheckComesBeforeEveryRoute) {
  for (std::string_view req :
       {"GET /events HTTP/1.1\r\nHost: evil.example\r\n\r\n", "OPTIONS /fire HTTP/1.1\r\nHost: evil.example\r\n\r\n",
        "GET /overlay/overlay.html HTTP/1.1\r\nHost: evil.example\r\n\r\n",
        "POST /fire HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 2\r\n\r\n{}"}) {
    EXPECT_EQ(send(req).status, 403) << req;
  }
  // The status alone would not show that the routes were never entered: a fired alert would raise
  // the first number, an opened event stream the second.
  EXPECT_EQ(server->hub().broadcasts(), 0u);
  EXPECT_EQ(server->hub().hub_client_count(), 0u);
}

TEST_F(RoutesFixture, PostRoutesByOrigin) {
  const std::string player{kDefaultMusicPlayerOrigin};
  struct Route {
    std::string path, body;
    int accepted;
  };
  // The three frame routes answer 204 without a body. /action answers 200 even with no handler
  // set, because its outcome is in the JSON.
  const std::vector<Route> routes = {
      {"/fire", std::string(kAlert), 204},
      {"/chat", std::string(kChat), 204},
      {"/valorant", std::string(kValorant), 204},
      {"/action", "{}", 200},
  };
  struct Origin {
    std::optional<std::string> value;
    bool local;
  };
  // A request without an Origin header counts as local, as programs other than browsers usually
  // send none. Otherwise the text must be one of two exact origins: another port, a missing port,
  // https or a name under localhost is refused. The music player's origin and "null" are refused
  // here as well, since none of these bodies is a now-playing report.
  const std::vector<Origin> origins = {
      {std::nullopt, true},
      {"http://127.0.0.1:4747", true},
      {"http://localhost:4747", true},
      {"http://localhost:5000", false},
      {"http://127.0.0.1", false},
      {"https://localhost:4747", false},
      {"http://gc-0123456789abcdef.localhost:4747", false},
      {"null", false},
      {player, false},
      {"https://evil.example", false},
  };
  for (const auto& route : routes) {
    for (const auto& origin : origins) {
      const std::string headers = origin.value ? "Origin: " + *origin.value + "\r\n" : "";
      const Response r = send(request("POST", route.path, headers, route.body));
      const std::string label = route.path + " from " + origin.value.value_or("(none)");
      if (origin.local) {
        EXPECT_EQ(r.status, route.accepted) << label;
        // This hub does not listen on 4747, so those two origins are not its own pages: accepted, not readable.
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), std::nullopt) << label;
      } else {
        EXPECT_EQ(r.status, 403) << label;
        EXPECT_EQ(r.body, "cross-origin POST rejected") << label;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), std::nullopt) << label;
      }
    }
  }
  // Three local origins per frame route, nothing from the others (the alert bodies are no now-playing report).
  EXPECT_EQ(server->hub().broadcasts(), 9u);
  // Only /fire feeds this list, and equal alerts are kept as separate entries: three accepted
  // posts of the same body give three.
  EXPECT_EQ(server->hub().recent_fired_alerts().size(), 3u);
}

TEST_F(RoutesFixture, RefusesACrossOriginPostWithoutWaitingForItsBody) {
  Conn c(server->port());
  // A hundred bytes are announced and none sent, so an answer can only come from the head; a
  // server that read the body first would leave the next read waiting.
  c.send("POST /chat HTTP/1.1\r\nHost: localhost\r\nOrigin: https://evil.example\r\nContent-Length: 100\r\n\r\n");
  std::string got;
  ASSERT_TRUE(c.read_until(got, "\r\n\r\n"));
  EXPECT_TRUE(got.starts_with("HTTP/1.1 403 Forbidden\r\n")) << got;
}

TEST_F(RoutesFixture, AcceptsAMusicPlayerReportFromTheNullOrPlayerOrigin) {
  const std::string player{kDefaultMusicPlayerOrigin};
  // "null" is refused for other bodies, so the hub has to look into the body before it can decide.
  // The whole raw answer is compared to pin down that the origin is echoed and that Vary is
  // present, which keeps a cache from reusing the answer for another origin.
  Response r = send(request("POST", "/fire", "Origin: null\r\n", kTrack));
  EXPECT_EQ(r.raw, "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: null\r\nVary: Origin\r\nConnection: close\r\n\r\n");
  // The report becomes the current state that /nowplaying returns. Its source was not in the
  // posted body; the hub adds it.
  EXPECT_NE(send(request("GET", "/nowplaying")).body.find(R"("kind":"track","source":"trackglow","title":"Song")"),
            std::string::npos);

  r = send(request("POST", "/fire", "Origin: " + player + "\r\n", R"({"t":"nowplaying","kind":"idle"})"));
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), player);
  EXPECT_EQ(r.header("Vary"), "Origin");
  EXPECT_TRUE(server->hub().recent_fired_alerts().empty());  // never remembered for replay

  // The exception needs both halves: the same report is refused on /chat, and an ordinary alert is
  // refused on /fire.
  EXPECT_EQ(send(request("POST", "/chat", "Origin: null\r\n", kTrack)).status, 403);
  EXPECT_EQ(send(request("POST", "/fire", "Origin: null\r\n", kAlert)).status, 403);
}

TEST_F(RoutesFixture, FireIsRememberedChatIsNot) {
  // Registered before the posts so that its queue receives both lines as they are broadcast.
  auto reg = server->hub().register_client();
  // Space and line ends around the body are trimmed, as the remembered alert below shows.
  EXPECT_EQ(send(request("POST", "/fire", "", "  {\"event\":\"raid\"}\r\n")).raw,
            "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(send(request("POST", "/chat", "", kChat)).status, 204);
  EXPECT_EQ(server->hub().recent_fired_alerts(), std::vector<std::string>{"{\"event\":\"raid\"}"});
  // Both posts have been answered by now, so their lines are expected to be queued already and a
  // wait of zero is enough.
  std::vector<EventLine> got;
  (void)reg.queue->take_all(got, std::chrono::milliseconds(0));
  ASSERT_EQ(got.size(), 2u);
  // The alert carries its id in the ring (a reader that was away asks from there); the chat line has none.
  EXPECT_EQ(*got[0], "id: " + server->hub().run_id() + "-1\ndata: {\"event\":\"raid\"}\n\n");
  EXPECT_EQ(*got[1], "data: " + std::string(kChat) + "\n\n");
}

TEST_F(RoutesFixture, RejectsEmptyAndInvalidBodies) {
  struct Case {
    std::string req;
    int status;
    std::string body;
  };
  // A body of spaces is empty once trimmed, so it gets the same answer as no body. The last one is
  // well formed but lacks the "rr" that kValorant has.
  const std::vector<Case> cases = {
      {request("POST", "/fire", "", "   "), 400, "empty body"},
      {request("POST", "/chat"), 400, "empty body"},
      {request("POST", "/valorant", "", R"({"t":"valorant","player":"Ace"})"), 400, "invalid valorant rr payload"},
  };
  for (const auto& c : cases) {
    const Response r = send(c.req);
    EXPECT_EQ(r.status, c.status) << c.req;
    EXPECT_EQ(r.body, c.body) << c.req;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), std::nullopt);
  }
}

TEST_F(RoutesFixture, ContentLengthEdgeCases) {
  struct Case {
    std::string name, head, sent;
    int status;  // 0: closed without an answer
    std::string body;
  };
  const std::string fire = "POST /fire HTTP/1.1\r\nHost: localhost\r\n";
  // A length that is missing or unreadable counts as 0, so the alert that follows is never read as
  // a body and the answer is "empty body". A length that is too short cuts the body: 5 of "hello
  // world" is "hello". One that is too long gets no answer, because the stream ends first.
  const std::vector<Case> cases = {
      {"missing", fire + "\r\n", std::string(kAlert), 400, "empty body"},
      {"negative", fire + "Content-Length: -5\r\n\r\n", std::string(kAlert), 400, "empty body"},
      {"not a number", fire + "Content-Length: twelve\r\n\r\n", std::string(kAlert), 400, "empty body"},
      {"too large for 64 bits", fire + "Content-Length: 99999999999999999999999\r\n\r\n", std::string(kAlert), 400,
       "empty body"},
      {"shorter than the body", fire + "Content-Length: 5\r\n\r\n", "hello world", 204, ""},
      {"longer than what arrives", fire + "Content-Length: 100\r\n\r\n", "{\"a\":1}", 0, ""},
  };
  for (const auto& c : cases) {
    Conn conn(server->port());
    conn.send(c.head + c.sent);
    // Ends the sending side so that the server sees the end of the stream; in the last case it
    // would otherwise keep waiting for the 93 bytes still owed.
    conn.shutdown_write();
    const Response r = parse_response(conn.read_all());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(r.raw, "") << c.name;
    }
  }
  // The text need not be JSON to be fired. The incomplete body came after this one and did not
  // replace it.
  EXPECT_EQ(server->hub().last_fired_alert(), "hello");
}

TEST_F(RoutesFixture, ABodyOverTheCapIsRefusedWhole) {
  auto reg = server->hub().register_client();
  // The text around the padding takes 10 bytes, 8 before and 2 after, which brings the whole to
  // exactly kBodyCap.
  const std::string at_cap = "{\"pad\":\"" + std::string(kBodyCap - 10, 'x') + "\"}";
  ASSERT_EQ(at_cap.size(), kBodyCap);
  struct Case {
    std::string name, origin;
    std::uint64_t declared;
    int status;
  };
  // The declared length decides, not the bytes that arrive, and the origin is checked before the
  // size: a foreign origin gets 403 even with a length over the cap.
  const std::vector<Case> cases = {
      {"one byte over", "", kBodyCap + 1, 413},
      {"far over, any case of the name", "", 5'000'000, 413},
      {"music player path", "Origin: null\r\n", kBodyCap + 1, 413},
      {"cross-origin is refused first", "Origin: https://evil.example\r\n", kBodyCap + 1, 403},
  };
  for (const auto& c : cases) {
    Conn conn(server->port());
    conn.send("POST /fire HTTP/1.1\r\nHost: localhost\r\n" + c.origin + "CONTENT-LENGTH: " + std::to_string(c.declared) +
              "\r\n\r\n" + at_cap);
    const Response r = parse_response(conn.read_all());
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 413) {
      EXPECT_EQ(r.body, "request body too large") << c.name;
    }
  }
  // The bytes sent were a complete JSON object of kBodyCap bytes, so a server that cut the body at
  // the cap would have broadcast it. Zero shows that it was dropped whole.
  EXPECT_EQ(server->hub().broadcasts(), 0u);
  EXPECT_FALSE(server->hub().last_fired_alert());

  // Exactly at the cap is an ordinary body.
  EXPECT_EQ(send(request("POST", "/fire", "", at_cap)).status, 204);
  std::vector<EventLine> got;
  (void)reg.queue->take_all(got, std::chrono::milliseconds(0));
  ASSERT_EQ(got.size(), 1u);
  // The added 8 bytes are "data: " with 6 and the two closing line ends; the id line comes on top
  // of that.
  EXPECT_EQ(got[0]->size(), kBodyCap + 8 + ("id: " + server->hub().run_id() + "-1\n").size());
}

TEST_F(RoutesFixture, UnreadableRequestsAreClosedWithoutAnswer) {
  // Invalid UTF-8 in the request line, the same in a header, and a stream that ends without a
  // byte. Unlike heads that are too large, these get no status at all.
  for (std::string_view bytes : {std::string_view("\xFF\xFE garbage\r\n\r\n"),
                                 std::string_view("GET / HTTP/1.1\r\nHost: local\xC3host\r\n\r\n"),
                                 std::string_view("")}) {
    Conn c(server->port());
    c.send(bytes);
    c.shutdown_write();
    EXPECT_EQ(c.read_all(), "") << ::testing::PrintToString(std::string(bytes));
    EXPECT_TRUE(c.closed());
  }
}

TEST_F(RoutesFixture, AnswersOversizedHeadsWithAClearStatus) {
  struct Case {
    std::string name, bytes;
    int status;
  };
  // The two header floods aim at different limits: this one has 201 short lines, while the next
  // has only 91 lines, 90 of them 1009 bytes long.
  std::string flood = "GET /hub-status HTTP/1.1\r\nHost: localhost\r\n";
  for (int i = 0; i < 200; ++i) flood += "X-Flood-" + std::to_string(i) + ": 1\r\n";
  std::string big_section = "GET /hub-status HTTP/1.1\r\nHost: localhost\r\n";
  for (int i = 0; i < 90; ++i) big_section += "X-Big: " + std::string(1000, 'z') + "\r\n";
  // Only an overlong request line gets 414; the three header limits share 431.
  const std::vector<Case> cases = {
      {"header count", flood + "\r\n", 431},
      {"header section", big_section + "\r\n", 431},
      {"header line", "GET / HTTP/1.1\r\nHost: localhost\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"request line", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 414},
  };
  for (const auto& c : cases) {
    const Response r = send(c.bytes);
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

TEST_F(RoutesFixture, RefusesTransferCodingsOtherVersionsASpaceBeforeAColonAndTwoLengths) {
  struct Case {
    std::string name, bytes;
    int status;
    std::string body;
  };
  const std::string fire = "POST /fire HTTP/1.1\r\nHost: localhost\r\n";
  // Refusals here do not depend on whether the request could still be understood: two equal
  // lengths are as bad as two different ones, and a coding is refused with or without a length. An
  // empty expected body means that the text is not compared.
  const std::vector<Case> cases = {
      // With a length as well, the chunk bytes would otherwise be taken as the frame.
      {"chunked with a length", fire + "Transfer-Encoding: chunked\r\nContent-Length: 7\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 501,
       "transfer codings are not supported"},
      {"any coding, any case", fire + "transfer-encoding: gzip\r\n\r\n", 501, "transfer codings are not supported"},
      {"a later version", "GET /hub-status HTTP/9.9\r\nHost: localhost\r\n\r\n", 505, "unsupported HTTP version"},
      {"an older name", "GET /hub-status HTTP/2\r\nHost: localhost\r\n\r\n", 505, "unsupported HTTP version"},
      {"space before the colon", "GET /hub-status HTTP/1.1\r\nHost : evil.example\r\n\r\n", 400, "malformed header field"},
      {"tab before the colon", fire + "Content-Length\t: 2\r\n\r\n{}", 400, "malformed header field"},
      // A proxy reading the first length and the hub the last would split the bytes into different requests.
      {"two lengths", fire + "Content-Length: 2\r\nContent-Length: 9\r\n\r\n{}{\"t\":\"x\"}", 400,
       "repeated Content-Length"},
      {"two equal lengths", fire + "content-length: 2\r\nCONTENT-LENGTH: 2\r\n\r\n{}", 400, "repeated Content-Length"},
      {"HTTP/1.0 is spoken", "GET /hub-status HTTP/1.0\r\nHost: localhost\r\n\r\n", 200, ""},
  };
  for (const auto& c : cases) {
    const Response r = send(c.bytes);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
  }
  // Several of these posts carry bytes that would pass as a frame, so this shows that they were
  // refused before reaching the hub.
  EXPECT_EQ(server->hub().broadcasts(), 0u);
}

TEST_F(RoutesFixture, StopsReadingAnEndlessHeaderStream) {
  Conn c(server->port());
  c.send("GET / HTTP/1.1\r\nHost: localhost\r\n");
  std::string chunk;
  // About 20,000 bytes of short, valid lines with no blank line, so the head never ends and only a
  // limit can stop it.
  for (int i = 0; i < 1000; ++i) chunk += "X-Again: and again\r\n";
  bool still_open = true;
  for (int i = 0; i < 100 && still_open; ++i) still_open = c.send(chunk);  // the server stops reading and closes
  // The client was still sending when the server gave up, yet the answer must arrive; closing with
  // unread input could otherwise discard it.
  const Response r = parse_response(c.read_all());
  EXPECT_EQ(r.status, 431);
}

TEST(RouteTimeouts, ClosesAConnectionThatSendsNothingOrStallsMidHead) {
  TempDir root;
  // Shortened to 100 ms so that each stalled connection below ends quickly.
  TestServer server(root.path(), [](ServerOptions& o) { o.routes.request_timeout = std::chrono::milliseconds(100); });
  {
    // The three blocks stall at different points: before the first byte, inside a header line, and
    // after 2 of 10 body bytes. All end in a close without an answer, so the limit covers the body
    // as well as the head.
    Conn idle(server.port());
    EXPECT_EQ(idle.read_all(), "");
    EXPECT_TRUE(idle.closed());
  }
  {
    Conn stalled(server.port());
    stalled.send("GET /hub-status HTTP/1.1\r\nHost: loc");
    EXPECT_EQ(stalled.read_all(), "");
    EXPECT_TRUE(stalled.closed());
  }
  {
    Conn body(server.port());
    body.send("POST /fire HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\n{}");
    EXPECT_EQ(body.read_all(), "");
    EXPECT_TRUE(body.closed());
  }
  // The client can see the close before the server has finished with the connection, so the count
  // is polled instead of read once.
  EXPECT_TRUE(support::eventually([&] { return server.server().live_connections() == 0; }));
}

TEST_F(RoutesFixture, RoutesByMethodAndDecodedPath) {
  struct Case {
    std::string name, req;
    int status;
    std::string body;  // checked when not empty
  };
  // A missing target is read as "/", and "?control=1" leaves an empty path; both lead to the
  // overlay page. Routes are matched on the decoded path, so "/%66ir%65" is /fire, but methods are
  // matched by exact case, so "get" is as unknown as "HELLO". The last three rows show what the
  // routes answer before any hook or report has filled them.
  const std::vector<Case> cases = {
      {"only a method", "GET\r\nHost: localhost\r\n\r\n", 200, "<html>overlay</html>"},
      {"query only", request("GET", "?control=1"), 200, "<html>overlay</html>"},
      {"fire with a query", request("POST", "/fire?x=1", "", kAlert), 204, ""},
      {"percent-encoded letter", request("POST", "/%66ir%65", "", kAlert), 204, ""},
      {"HEAD of a route is a file, not one the hub serves", request("HEAD", "/hub-status"), 403, "403"},
      {"PUT", request("PUT", "/fire", "", kAlert), 405, "405"},
      {"POST elsewhere", request("POST", "/events", "", kAlert), 405, "405"},
      {"lower-case method", request("get", "/hub-status"), 405, "405"},
      {"unknown method", "HELLO WORLD\r\nHost: localhost\r\n\r\n", 405, "405"},
      {"empty request line", "\r\nHost: localhost\r\n\r\n", 405, "405"},
      {"no action handler", request("POST", "/action", "", "{}"), 200,
       R"({"ok":false,"error":"no action handler registered"})"},
      {"no lists provider", request("GET", "/lists"), 200, "{}"},
      {"idle now-playing", request("GET", "/nowplaying"), 200, R"({"t":"nowplaying","kind":"idle","source":"trackglow"})"},
  };
  for (const auto& c : cases) {
    const Response r = send(c.req);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
  }
}

TEST_F(RoutesFixture, JsonAnswersCarryTheirHeadAndEchoOnlyTheHubsOwnOrigins) {
  const std::string port = std::to_string(server->port());
  Response r = send(request("GET", "/hub-status", "Origin: http://localhost:" + port + "\r\n"));
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "http://localhost:" + port);
  EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  // A status request does not count itself: clients stays 0 while no event stream is open.
  EXPECT_TRUE(r.body.starts_with(R"({"ok":true,"clients":0,"bufferCapacity":512,)")) << r.body;

  // The dashboard page in the desktop window reads the status through its own scheme's origin.
  r = send(request("GET", "/hub-status", "Origin: glowcast://localhost\r\n"));
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "glowcast://localhost");

  for (std::string_view origin : {"https://evil.example", "null", "http://localhost.evil.example",
                                  "glowcast://evil.example", "glowcast://localhost.evil.example"}) {
    r = send(request("GET", "/hub-status", "Origin: " + std::string(origin) + "\r\n"));
    // A foreign origin is not refused on a GET. It gets the full answer without the allow header,
    // and it is the browser that then keeps the page from reading it.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), std::nullopt) << origin;
  }
}

// The hub's own pages are loopback names on the hub's own port; every other local web server's page (a dev
// server, a tool's web UI) could otherwise read the event stream and the lists.
TEST_F(RoutesFixture, OnlyTheHubsOwnOriginsAndTheDashboardsReadAnswers) {
  const std::string port = std::to_string(server->port());
  // Some port that is certainly not the hub's: 1234, or 1235 if the hub happens to have been given
  // 1234.
  const std::string other = std::to_string(server->port() == 1234 ? 1235 : 1234);
  struct Case {
    std::string origin;
    bool allowed;
  };
  // The comparison is on the text of the port as well as its value: "0" put before the right port
  // is refused. So is [::1], although it is accepted as a Host name, and so is a right origin with
  // more text behind it.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + port, true},
      {"http://localhost:" + port, true},
      {"http://gc-0123456789abcdef.localhost:" + port, true},
      {"http://a.b.localhost:" + port, true},
      {"glowcast://localhost", true},
      {"http://127.0.0.1:" + other, false},
      {"http://localhost:" + other, false},
      {"http://gc-0123456789abcdef.localhost:" + other, false},
      {"http://localhost", false},
      {"http://127.0.0.1", false},
      {"https://localhost:" + port, false},
      {"http://[::1]:" + port, false},
      {"http://localhost:0" + port, false},
      {"http://127.0.0.2:" + port, false},
      {"http://localhost:" + port + ".evil.example", false},
  };
  for (const auto& c : cases) {
    for (std::string_view path : {"/hub-status", "/lists", "/nowplaying", "/overlay/overlay.html"}) {
      const Response r = send(request("GET", path, "Origin: " + c.origin + "\r\n"));
      EXPECT_EQ(r.status, 200) << c.origin << " " << path;
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.allowed ? std::optional(c.origin) : std::nullopt)
          << c.origin << " " << path;
    }
    // The preflight has to agree with the real answers, or a browser would block a request that
    // the hub allows.
    const Response pre = send(request("OPTIONS", "/events", "Origin: " + c.origin + "\r\n"));
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), c.allowed ? std::optional(c.origin) : std::nullopt)
        << "preflight " << c.origin;
  }
}

// The browser shell's dashboard lives on its own loopback port; the program hands that origin to the hub.
TEST(RoutesOrigins, ConfiguredDashboardOriginsReadAnswers) {
  TempDir root;
  TestServer server(root.path(), [](ServerOptions& o) {
    o.routes.extra_local_origins.push_back("http://127.0.0.1:39999");
  });
  // The configured origin adds to the built-in one; it does not replace it.
  for (std::string_view origin : {"http://127.0.0.1:39999", "glowcast://localhost"}) {
    const Response r = http_exchange(server.port(), request("GET", "/hub-status", "Origin: " + std::string(origin) + "\r\n"));
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), std::string(origin));
  }
  // One port further is already a stranger, since the configured origin must match exactly.
  const Response r = http_exchange(server.port(), request("GET", "/hub-status", "Origin: http://127.0.0.1:39998\r\n"));
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), std::nullopt);
}

TEST(RoutesOrigins, DashboardNamesTheBrowserShellsOriginToLoopbackPagesOnly) {
  TempDir root;
  TestServer server(root.path(), [](ServerOptions& o) {
    // Setting this is what makes /dashboard a route; the second server below leaves it unset.
    o.routes.dashboard_origin = "http://127.0.0.1:39999";
    o.routes.dashboard_folder = "0123456789abcdef";
  });
  struct Case {
    std::string origin;
    std::optional<std::string> allow;
  };
  // A tab an earlier run served, on a port the hub has never heard of, may read it; a web page may not.
  const std::vector<Case> cases = {{"http://127.0.0.1:41234", "http://127.0.0.1:41234"},
                                   {"http://localhost:41234", "http://localhost:41234"},
                                   {"https://evil.example", std::nullopt}};
  // The status and body are the same for all three origins; only the allow header separates the
  // pages that may read them.
  for (const auto& c : cases) {
    const Response r = http_exchange(server.port(), request("GET", "/dashboard", "Origin: " + c.origin + "\r\n"));
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK") << c.origin;
    // The folder mark says whose dashboard it is: a tab of another data folder does not follow it.
    EXPECT_EQ(r.body, R"({"folder":"0123456789abcdef","origin":"http://127.0.0.1:39999"})") << c.origin;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.allow) << c.origin;
  }
  // Without a browser shell it is a file lookup like any other path.
  TestServer window_only(root.path(), [](ServerOptions&) {});
  const auto status_of = [&](const std::string& path) {
    return http_exchange(window_only.port(), request("GET", path, "")).status_line;
  };
  // The folder holds no files, so both paths should fail in the same way. The check after this one
  // is needed because equality would also hold if both were answered with 200.
  EXPECT_EQ(status_of("/dashboard"), status_of("/no-such-file"));
  EXPECT_NE(status_of("/dashboard"), "HTTP/1.1 200 OK");
}

TEST_F(RoutesFixture, PreflightAnswers) {
  const std::string player{kDefaultMusicPlayerOrigin};
  struct Case {
    std::optional<std::string> origin;
    std::optional<std::string> allow;
    bool private_network;
  };
  // Only the music player's origin is granted private network access, which a browser may ask for
  // before it lets a public page reach a loopback address. "null" may read answers but does not
  // get that header, and neither does the hub's own page.
  const std::vector<Case> cases = {
      {player, player, true},
      {"null", "null", false},
      {"http://localhost:" + std::to_string(server->port()), "http://localhost:" + std::to_string(server->port()),
       false},
      {"http://127.0.0.1:3000", std::nullopt, false},
      {"https://evil.example", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The path is no route at all: a preflight is answered by its origin alone, and always with
    // 204. Refusal shows only in the missing allow header.
    const Response r =
        send(request("OPTIONS", "/anything", c.origin ? "Origin: " + *c.origin + "\r\n" : std::string()));
    const std::string label = c.origin.value_or("(none)");
    EXPECT_EQ(r.status_line, "HTTP/1.1 204 No Content") << label;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.allow) << label;
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS") << label;
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "Content-Type") << label;
    EXPECT_EQ(r.header("Access-Control-Allow-Private-Network").has_value(), c.private_network) << label;
    EXPECT_EQ(r.body, "") << label;
  }
}

TEST_F(RoutesFixture, HooksAnswerOnceFilled) {
  server->hub().set_lists_provider([] { return std::string(R"({"rules":[{"id":"r1","name":"One"}]})"); });
  // The handler compares the body exactly, while the request below puts spaces around it, so this
  // only succeeds if the hub trims before calling.
  server->hub().set_action_handler([](std::string_view body) -> Result<void> {
    if (body == R"({"type":"mute"})") return {};
    // The quotes and the line end are there to be escaped; copied as they stand they would break
    // the JSON answer.
    return fail("bad \"type\"\n");
  });
  EXPECT_EQ(send(request("GET", "/lists")).body, R"({"rules":[{"id":"r1","name":"One"}]})");
  EXPECT_EQ(send(request("POST", "/action", "", R"(  {"type":"mute"}  )")).body, R"({"ok":true})");
  const Response r = send(request("POST", "/action", "", R"({"type":"x"})"));
  // A failed action is still 200, so callers have to look at "ok" rather than the status.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":false,"error":"bad \"type\"\n"})");
}

TEST(RoutePanics, AFailureInOneRequestEndsOnlyThatConnection) {
  TempDir root;
  // This list and its mutex are declared before the server, so they outlive it and the callback,
  // which may run on another thread, never touches destroyed objects.
  std::vector<std::string> reported;
  std::mutex mu;
  TestServer server(root.path(), [&](ServerOptions& o) {
    o.on_connection_panic = [&](std::exception_ptr error) {
      std::lock_guard lock(mu);
      // An exception_ptr cannot be inspected directly; it has to be thrown again to get at its
      // message.
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        reported.emplace_back(e.what());
      }
    };
  });
  // Throws instead of returning a failed Result, which would have been an ordinary JSON answer.
  server.hub().set_action_handler([](std::string_view) -> Result<void> { throw std::runtime_error("handler broke"); });
  Conn c(server.port());
  c.send(request("POST", "/action", "", "{}"));
  EXPECT_EQ(c.read_all(), "");
  // A new connection is served as usual, so the exception ended neither the server nor its
  // accepting of clients.
  EXPECT_EQ(http_exchange(server.port(), request("GET", "/hub-status")).status, 200);
  std::lock_guard lock(mu);
  EXPECT_EQ(reported, std::vector<std::string>{"handler broke"});
}

}  // namespace
}  // namespace gc::server

namespace gc::server {
namespace {

// An outside program's POST /fire and /chat, and this process's producers publishing the same frames parsed, reach
// the overlays alike: the alert with its event id and kept for replay, the chat frame by its kind.
TEST(PublishedFrames, reach_overlays_as_the_posts_of_outside_programs_do) {
  support::TempDir root;
  support::TestServer server(root.path());
  Hub& hub = server.hub();
  // Three readers see the same four frames: one without filters, one that asks for the kind
  // "chat", and one that leaves that kind out.
  auto every = hub.register_client();
  auto chat_only = hub.register_client(true, {}, {}, {"chat"});
  auto no_chat = hub.register_client(true, {"chat"});
  const json::Value alert = json::json_from_text(kAlert).value();
  const json::Value chat = json::json_from_text(kChat).value();
  // A posted frame goes out with the bytes it came with, while a published one is written anew
  // from the parsed value, so the two expected texts are kept apart.
  const std::string alert_text = json::write_json_compact(alert), chat_text = json::write_json_compact(chat);

  EXPECT_TRUE(test::post_to_loopback_hub(server.port(), "/fire", kAlert));
  hub.publish_alert(alert);
  EXPECT_TRUE(test::post_to_loopback_hub(server.port(), "/chat", kChat));
  hub.publish_chat(chat);

  // Empties a reader's queue without waiting and copies the shared lines into strings that can be
  // compared.
  auto drain = [](Hub::Registration& reg) {
    std::vector<EventLine> got;
    (void)reg.queue->take_all(got, std::chrono::milliseconds(0));
    std::vector<std::string> lines;
    for (const auto& l : got) lines.push_back(*l);
    return lines;
  };
  const std::string run = hub.run_id();
  const std::string posted_alert = "id: " + run + "-1\ndata: " + std::string(kAlert) + "\n\n";
  const std::string published_alert = "id: " + run + "-2\ndata: " + alert_text + "\n\n";
  const std::string posted_chat = "data: " + std::string(kChat) + "\n\n";
  const std::string published_chat = "data: " + chat_text + "\n\n";
  const std::vector<std::string> all = {posted_alert, published_alert, posted_chat, published_chat};
  EXPECT_EQ(drain(every), all);
  EXPECT_EQ(drain(chat_only), all) << "an alert has no kind and reaches every reader";
  EXPECT_EQ(drain(no_chat), (std::vector<std::string>{posted_alert, published_alert}));
  EXPECT_EQ(hub.recent_fired_alerts(), (std::vector<std::string>{std::string(kAlert), alert_text}));

  // An overlay that saw the posted alert and lost its stream is given the published one when it comes back.
  auto back = hub.register_client(true, {}, {}, {}, run + "-1");
  EXPECT_EQ(drain(back), std::vector<std::string>{published_alert});
}

}  // namespace
}  // namespace gc::server
