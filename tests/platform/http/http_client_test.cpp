/*
 * Runs the HTTP client against scripted peer processes and checks what it returns, what it says on
 * failure and what the peer really received. A test typically builds a JSON script of routes or
 * one default answer, starts the peer, asserts that it came up, then sends to the peer's origin
 * with options chosen for the case. A result holds either a response or an error, so failure cases
 * compare the error's text, kind or status, while request cases read the peer's events through
 * wait_for. The trusted authority file and the endpoints are process-wide state, so the tests that
 * change them put the old values back before they end.
 */
#include "platform/http/http_client.hpp"

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/loopback_ports.hpp"
#include "peers/peer_process.hpp"
#include "peers/scripted_peer.hpp"
#include "peers/test_pki.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::http {
namespace {

using json::Value;
using peers::PeerProcess;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The result can be null when the peer does not start, so callers assert it before they ask for an
// origin. The peer lives as long as the returned pointer, which must therefore outlast the
// requests sent to it.
std::unique_ptr<PeerProcess> start_http_peer(const Value& script, std::vector<std::string> extra = {}) {
  return peers::start_scripted_peer("http_peer.mjs", script, std::move(extra));
}

// Pairs a path with its scripted answer in the shape the peer's "routes" list takes, so that a
// test can state its whole server in one expression.
Value route(std::string path, Value answer) { return Value{{"path", std::move(path)}, {"answer", std::move(answer)}}; }

// Every address below carries a secret in its path and query; no error text may show either.
TEST(HttpClient, ErrorTextsNameTheOriginAndTheFailure) {
  // Started first because its origin, port included, is written into the other peer's script as a
  // redirect target. Its route list is empty, so the redirected request ends in a 404 there.
  auto far = start_http_peer({{"routes", Value::array()}});
  ASSERT_TRUE(far);
  auto peer = start_http_peer({{"routes",
                                {route("/missing/SECRET", {{"status", 404}}),
                                 route("/moved/SECRET", {{"redirect", far->origin("http") + "/gone/SECRET"}}),
                                 route("/loop/SECRET", {{"redirect", "/loop/SECRET?token=SECRET"}}),
                                 route("/hold/SECRET", {{"hold", true}}),
                                 route("/garbage/SECRET", {{"raw", "HTTP/1.1 abc\r\n\r\n"}}),
                                 route("/cut/SECRET", {{"close", true}})}}});
  ASSERT_TRUE(peer);
  // These give the two ways a connection can fail before HTTP starts: one is turned down at once,
  // the other gets no reply until the connect time-out runs out. Both stay in scope for the whole
  // loop so that their ports remain taken.
  peers::RefusingPort refusing;
  peers::UnansweredPort unanswered;
  const std::string here = peer->origin("http");
  const std::string there = far->origin("http");
  // This limit covers the whole transfer, so it ends a request whose connection succeeded but
  // whose answer is held. The one below covers only the connecting phase.
  ClientOptions quick;
  quick.total_timeout = std::chrono::milliseconds(300);
  ClientOptions quick_connect;
  quick_connect.connect_timeout = std::chrono::milliseconds(300);

  struct Case {
    std::string name, url;
    ClientOptions options;
    std::string expect;  // the whole text, or its start when `whole` is false
    bool whole;
    std::string also_contains;
  };
  const std::vector<Case> cases = {
      {"refused status", here + "/missing/SECRET?token=SECRET", {}, here + ": status code 404", true, ""},
      {"refused after a redirect", here + "/moved/SECRET?token=SECRET", {},
       there + ": status code 404 (redirected from " + here + ")", true, ""},
      {"refused connection", refusing.origin("http") + "/x/SECRET?token=SECRET", {},
       refusing.origin("http") + ": Connection Failed: ", false, ""},
      {"connect time-out", unanswered.origin("http") + "/x/SECRET?token=SECRET", quick_connect,
       unanswered.origin("http") + ": Connection Failed: timed out connecting", true, ""},
      // Normally "Network Error: timed out after 300 ms"; a slow connect makes it "Connection Failed: timed out".
      {"time-out", here + "/hold/SECRET?token=SECRET", quick, here + ": ", false, "timed out"},
      {"redirect loop", here + "/loop/SECRET?token=SECRET", {}, here + ": Too Many Redirects: ", false, ""},
      {"unreadable status line", here + "/garbage/SECRET?token=SECRET", {}, here + ": Bad Status: ", false, ""},
      {"connection dropped unanswered", here + "/cut/SECRET?token=SECRET", {}, here + ": Network Error: ", false, ""},
      {"scheme not spoken", "ftp://127.0.0.1:1/SECRET?token=SECRET", {}, "ftp://127.0.0.1:1: Unknown Scheme: ", false,
       ""},
  };
  for (const auto& c : cases) {
    // A new client for each case, since the options are given at construction.
    auto result = Client(c.options).get(c.url);
    ASSERT_FALSE(result) << c.name;
    const std::string& text = result.error().message;
    // Whole texts are compared where the client words the failure itself. Elsewhere the tail is
    // left open, and only the origin and the kind of failure are fixed.
    if (c.whole)
      EXPECT_EQ(text, c.expect) << c.name;
    else
      EXPECT_THAT(text, StartsWith(c.expect)) << c.name;
    // An empty also_contains is found in any text, so cases without a second expectation pass
    // here.
    EXPECT_THAT(text, HasSubstr(c.also_contains)) << c.name;
    EXPECT_THAT(text, Not(HasSubstr("SECRET"))) << c.name;
    // The flag and the wording must agree: an error that carries a status says ": status code ",
    // and a failure without one must not claim to have it.
    EXPECT_EQ(result.error().is_status(), text.find(": status code ") != std::string::npos) << c.name;
  }
}

// Two different limits can end a held answer, silence on the line and total duration. A user
// should be able to read from either error that time ran out.
TEST(HttpClient, TimeOutDetailSaysItTimedOut) {
  auto peer = start_http_peer({{"routes", {route("/hold", {{"hold", true}})}}});
  ASSERT_TRUE(peer);
  ClientOptions idle;
  idle.idle_timeout = std::chrono::seconds(1);
  ClientOptions total;
  total.total_timeout = std::chrono::milliseconds(200);
  // Tried one after the other against the same held route, so the test takes a little over a
  // second: 1 s of silence, then 200 ms in total.
  for (const auto& options : {idle, total}) {
    auto result = Client(options).get(peer->origin("http") + "/hold");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().message, HasSubstr("timed out"));
  }
}

// A held answer (a server stream with nothing to say) ends once the caller says stop, not at the idle time-out.
TEST(HttpClient, KeepGoingEndsAHeldTransfer) {
  auto peer = start_http_peer({{"routes", {route("/hold", {{"hold", true}})}}});
  ASSERT_TRUE(peer);
  // Atomic because this thread writes it while the transfer thread reads it through keep_going.
  std::atomic<bool> stop{false};
  ClientOptions options;
  // Far longer than the test should run, so a prompt end can only come from keep_going.
  options.idle_timeout = std::chrono::seconds(600);
  options.keep_going = [&] { return !stop.load(); };
  // Empty until the transfer thread fills it. It is read only after join, which orders that write
  // before the read and makes a lock unnecessary.
  std::optional<HttpResult<Response>> result;
  std::thread transfer([&] { result = Client(options).get(peer->origin("http") + "/hold"); });
  // Waiting for the request proves that the transfer is under way before it is stopped. This has
  // to be EXPECT and not ASSERT: an early return would destroy a thread that is still joinable,
  // which terminates the process.
  EXPECT_TRUE(peer->wait_for("request"));
  stop.store(true);
  transfer.join();
  // Two layers are checked: the optional was filled, and the HttpResult inside it is an error.
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().message, peer->origin("http") + ": Cancelled: Callback aborted");
}

// An API often explains a refusal in the body, as with a device login that is still pending. The
// error must therefore carry body and headers along with the status.
TEST(HttpClient, RefusedStatusKeepsTheWholeResponse) {
  auto peer = start_http_peer(
      {{"routes",
        {route("/token", {{"status", 400},
                          {"headers", {{"X-Reason", "pending"}}},
                          {"json", {{"message", "authorization_pending"}}}})}}});
  ASSERT_TRUE(peer);
  auto result = Client().post_form(peer->origin("http") + "/token", {{"device_code", "abc"}});
  ASSERT_FALSE(result);
  const HttpError& error = result.error();
  ASSERT_TRUE(error.is_status());
  EXPECT_EQ(error.status(), 400);
  EXPECT_EQ(error.response->body, R"({"message":"authorization_pending"})");
  // The peer was given X-Reason and is asked for x-reason; the next line asks in capitals. Header
  // names must match in any case.
  EXPECT_EQ(error.response->header("x-reason"), "pending");
  EXPECT_EQ(error.response->header("CONTENT-TYPE"), "application/json");

  // The rest of the program takes it as a plain error with the same text.
  auto as_plain = [&]() -> Result<int> {
    // GC_TRY leaves the lambda with the error, so the return of 1 is not reached. The lambda's
    // return type is what turns the HttpError into the plain error used elsewhere.
    GC_TRY(Client().get(peer->origin("http") + "/token"));
    return 1;
  }();
  ASSERT_FALSE(as_plain);
  EXPECT_EQ(as_plain.error().message, peer->origin("http") + ": status code 400");
}

// Downloads: the body goes to a sink piece by piece, only for a 2xx answer, and a size limit holds either way.
TEST(HttpClient, StreamsBodiesToASinkWithinTheSizeLimit) {
  // The chunk size is hexadecimal: 12c is 1*256 + 2*16 + 12 = 300. No Content-Length is sent, so a
  // client can learn that this body is too long only by counting as it arrives.
  const std::string chunked_300 = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n12c\r\n" + std::string(300, 'z') +
                                  "\r\n0\r\n\r\n";
  auto peer = start_http_peer(
      {{"routes",
        {route("/file", {{"headers", {{"Content-Type", "image/png"}}}, {"body", std::string(5000, 'a')}}),
         route("/moved", {{"redirect", "/file"}}),
         route("/missing", {{"status", 404}, {"body", "no such file"}}),
         route("/declared", {{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nabc"}}),
         route("/chunked", {{"raw", chunked_300}}),
         route("/empty", {{"status", 204}})}}});
  ASSERT_TRUE(peer);
  const std::string at = peer->origin("http");
  std::string received;
  int status_seen = 0;
  // Appends across calls, because a body may come in several pieces, and notes the status the sink
  // was shown. Returning true asks for more. The sink captures locals by reference, and received
  // must be cleared between the parts of the test.
  const BodySink keep = [&](const Response& head, std::string_view bytes) {
    status_seen = head.status;
    received.append(bytes);
    return true;
  };

  // Goes through a redirect on purpose: the sink must see the final 200 and its 5000 bytes, not
  // the 302. The returned response keeps status and headers, but its body stays empty because the
  // bytes went to the sink.
  auto file = Client().send(Request::get(at + "/moved"), keep);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, "");
  EXPECT_EQ(file->header("content-type"), "image/png");
  EXPECT_EQ(received, std::string(5000, 'a'));
  EXPECT_EQ(status_seen, 200);

  received.clear();
  auto missing = Client().send(Request::get(at + "/missing"), keep);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status(), 404);
  EXPECT_EQ(received, "");  // an error page never reaches the sink
  EXPECT_EQ(missing.error().response->body, "");
  ClientOptions reasons;
  // "no such file" is 12 bytes long, so 12 is the smallest setting that keeps it. At 11 the body
  // is dropped whole, not cut to fit.
  reasons.kept_error_bytes = 12;
  auto explained = Client(reasons).send(Request::get(at + "/missing"), keep);
  ASSERT_FALSE(explained);
  EXPECT_EQ(explained.error().response->body, "no such file") << "an API's refusal keeps its reason";
  reasons.kept_error_bytes = 11;
  EXPECT_EQ(Client(reasons).send(Request::get(at + "/missing"), keep).error().response->body, "") << "too long to keep";
  EXPECT_EQ(received, "");

  // A 204 has no body, and a request with a sink still succeeds without one.
  auto empty = Client().send(Request::get(at + "/empty"), keep);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 204);

  // Counts the calls to show that the first false ends the transfer. Further pieces of the 5000
  // bytes must not be offered to a receiver that has refused.
  int calls = 0;
  auto refused = Client().send(Request::get(at + "/file"), [&](const Response&, std::string_view) {
    ++calls;
    return false;
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, at + ": Body Refused: the receiver ended the transfer");
  EXPECT_EQ(refused.error().kind, ErrorKind::other);
  EXPECT_EQ(calls, 1);

  // The limit is tried with a sink and with a body kept in memory, as both paths have to enforce
  // it and to report it with the same text and kind.
  ClientOptions capped;
  capped.max_body_bytes = 100;
  // The three exceed 100 bytes in different ways: a declared length of 5000 with only 3 bytes
  // sent, a chunked body of 300 with no declared length, and an ordinary body of 5000. The first
  // must be refused as too large, not reported as a broken connection.
  for (const std::string path : {"/declared", "/chunked", "/file"}) {
    received.clear();
    auto big = Client(capped).send(Request::get(at + path), keep);
    ASSERT_FALSE(big) << path;
    EXPECT_EQ(big.error().message, at + ": Too Large: the body is over 100 bytes") << path;
    EXPECT_EQ(big.error().kind, ErrorKind::too_large) << path;
    // The sink may have had some bytes before the limit was noticed, but it must not be handed any
    // beyond it.
    EXPECT_LE(received.size(), 100u) << path;
    auto kept = Client(capped).get(at + path);
    ASSERT_FALSE(kept) << path;
    EXPECT_EQ(kept.error().message, at + ": Too Large: the body is over 100 bytes") << path;
    EXPECT_EQ(kept.error().kind, ErrorKind::too_large) << path;
  }
  // The limit is inclusive: 5000 bytes pass at 5000.
  capped.max_body_bytes = 5000;
  EXPECT_TRUE(Client(capped).get(at + "/file")) << "a body of exactly the limit";
}

// Covers the edge of max_redirects and its special value 0, which means "do not follow" and not
// "fail on the first redirect".
TEST(HttpClient, FollowsRedirectsUpToTheLimit) {
  // /r3 -> /r2 -> /r1 -> /end: three redirects.
  auto peer = start_http_peer({{"routes",
                                {route("/r3", {{"redirect", "/r2"}, {"headers", {{"X-Hop", "3"}}}}),
                                 route("/r2", {{"redirect", "/r1"}, {"status", 301}}),
                                 route("/r1", {{"redirect", "/end"}, {"status", 307}}),
                                 route("/end", {{"status", 200}, {"body", "arrived"}})}}});
  ASSERT_TRUE(peer);
  struct Case {
    int max_redirects;
    std::string path;
    bool ok;
    int status;
  };
  // From /r3 three hops are needed, so 5 and 3 arrive and 2 fails. With 0 the 302 itself comes
  // back as a successful result, and a caller that sets 0 must look at the status. The status 0 in
  // the failing row is a filler that is not compared.
  const std::vector<Case> cases = {
      {5, "/r3", true, 200}, {3, "/r3", true, 200}, {2, "/r3", false, 0}, {0, "/r3", true, 302}, {0, "/end", true, 200},
  };
  for (const auto& c : cases) {
    ClientOptions options;
    options.max_redirects = c.max_redirects;
    auto result = Client(options).get(peer->origin("http") + c.path);
    ASSERT_EQ(result.has_value(), c.ok) << c.max_redirects << " " << c.path;
    if (!c.ok) {
      EXPECT_THAT(result.error().message, StartsWith(peer->origin("http") + ": Too Many Redirects: "));
      continue;
    }
    EXPECT_EQ(result->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(result->body, "arrived");
      // Only the final answer's headers are kept.
      EXPECT_EQ(result->header("x-hop"), std::nullopt);
      // The url is that of the last request, so a caller can tell where the body came from.
      EXPECT_EQ(result->url, peer->origin("http") + "/end");
    } else {
      // The Location value is handed over as the server sent it, still relative and not resolved
      // against the origin.
      EXPECT_EQ(result->header("location"), "/r2");
    }
  }
}

// Looks at requests from the server's side, so it catches headers that are added or lost on the
// way out as well as wrong bodies.
TEST(HttpClient, SendsMethodsHeadersAndBodiesAsGiven) {
  auto peer = start_http_peer({{"default", {{"status", 204}}}});
  ASSERT_TRUE(peer);
  const std::string base = peer->origin("http");
  struct Case {
    std::string name;
    Request request;
    std::string method, body, content_type, content_length;
  };
  // Lengths are those of the encoded body: b=x+y&a=1%262 is 13 bytes. Form pairs keep the order
  // given, while JSON keys come out sorted, so "a" precedes "z". An empty POST states its zero
  // length itself, a PUT without a body gets one unasked, and GET and DELETE send none.
  const std::vector<Case> cases = {
      {"form", Request::post(base + "/a").with_form({{"b", "x y"}, {"a", "1&2"}}), "POST", "b=x+y&a=1%262",
       "application/x-www-form-urlencoded", "13"},
      {"json", Request::post(base + "/a").with_json(Value{{"z", 1}, {"a", {{"k", "v"}}}}), "POST",
       R"({"a":{"k":"v"},"z":1})", "application/json", "21"},
      {"empty post", Request::post(base + "/a").with_header("Content-Length", "0"), "POST", "", "", "0"},
      {"put without body", Request::put(base + "/a"), "PUT", "", "", "0"},
      {"patch", Request::patch(base + "/a").with_json(Value{{"title", "x"}}), "PATCH", R"({"title":"x"})",
       "application/json", "13"},
      {"delete", Request::del(base + "/a"), "DELETE", "", "", ""},
      {"get", Request::get(base + "/a"), "GET", "", "", ""},
  };
  // Taken by value because with_header changes the request in place and the table is const.
  for (auto c : cases) {
    c.request.with_header("Client-Id", "abc").with_header("Authorization", "Bearer tok");
    auto result = Client().send(c.request);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    EXPECT_EQ(result->status, 204);
    // One wait for each send keeps the peer's events in step with the cases.
    auto seen = peer->wait_for("request");
    ASSERT_TRUE(seen) << c.name;
    const Value& headers = (*seen)["headers"];
    EXPECT_EQ((*seen)["method"], c.method) << c.name;
    EXPECT_EQ((*seen)["body"], c.body) << c.name;
    // A header that was not sent reads as "", so an empty expectation means that it must be
    // absent.
    EXPECT_EQ(headers.value("content-type", ""), c.content_type) << c.name;
    EXPECT_EQ(headers.value("content-length", ""), c.content_length) << c.name;
    EXPECT_EQ(headers.value("client-id", ""), "abc") << c.name;
    EXPECT_EQ(headers.value("authorization", ""), "Bearer tok") << c.name;
    // With an Expect header a client may hold the body back until the server sends an interim
    // answer, which costs time with servers that do not reply to it.
    EXPECT_FALSE(headers.contains("expect")) << c.name;
  }
}

// A line break inside a header value would end that header and start another, so such input has to
// fail before anything is sent.
TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequest) {
  auto peer = start_http_peer({{"default", {{"status", 200}}}});
  ASSERT_TRUE(peer);
  // One example of each kind: CR LF in a value, a space in a name, an empty name, and a NUL in a
  // value. The explicit length 3 keeps the NUL from ending the string early.
  const std::vector<Header> bad = {
      {"Authorization", "Bearer SECRET\r\nX-Injected: 1"}, {"Bad Name", "v"}, {"", "v"}, {"X-A", std::string("a\0b", 3)}};
  for (const auto& h : bad) {
    auto result = Client().send(Request::get(peer->origin("http") + "/").with_header(h.name, h.value));
    ASSERT_FALSE(result) << h.name;
    EXPECT_THAT(result.error().message, StartsWith(peer->origin("http") + ": Bad Header: "));
    // The error may say that a header was bad but must not quote it, since the value can be a
    // credential.
    EXPECT_THAT(result.error().message, Not(HasSubstr("SECRET")));
  }
  // Proving that nothing came means waiting, so a passing run spends the full 200 ms here.
  EXPECT_FALSE(peer->wait_for("request", std::chrono::milliseconds(200))) << "nothing may reach the server";
}

// The certificate has to pass two separate tests: it must chain to the configured authority, and
// it must be issued for the host in the URL.
TEST(HttpClient, VerifiesCertificatesAgainstTheTrustedAuthority) {
  const auto& pki = peers::test_pki();
  auto good = start_http_peer({{"default", {{"status", 200}, {"body", "secure"}}}},
                              peers::tls_args(pki.server_cert, pki.server_key));
  // Differs from the first peer in its certificate and key, so a failure under the right authority
  // can only come from the host name.
  auto wrong_host = start_http_peer({{"default", {{"status", 200}}}},
                                    peers::tls_args(pki.wrong_host_cert, pki.wrong_host_key));
  ASSERT_TRUE(good && wrong_host);
  auto with_ca = [](std::string file) {
    ClientOptions o;
    o.ca_file = std::move(file);
    return o;
  };
  struct Case {
    std::string name, url;
    ClientOptions options;
    bool ok;
  };
  // The same certificate has to serve the numeric address and localhost. The failing rows change
  // one thing each: first the authority, then the host.
  const std::vector<Case> cases = {
      {"test CA, numeric host", good->origin("https") + "/", with_ca(pki.ca_file), true},
      {"test CA, host name", "https://localhost:" + std::to_string(good->port()) + "/", with_ca(pki.ca_file), true},
      {"another CA", good->origin("https") + "/", with_ca(pki.other_ca_file), false},
      {"system store only", good->origin("https") + "/", with_ca(""), false},
      {"certificate for another host", wrong_host->origin("https") + "/", with_ca(pki.ca_file), false},
  };
  for (const auto& c : cases) {
    auto result = Client(c.options).get(c.url);
    // This can fail on a result that succeeded where a failure was expected, so the message asks
    // for error() only when there is one.
    ASSERT_EQ(result.has_value(), c.ok) << c.name << ": " << (result ? "" : result.error().message);
    if (c.ok)
      EXPECT_EQ(result->body, "secure");
    else
      EXPECT_THAT(result.error().message, HasSubstr(": Connection Failed: ")) << c.name;
  }
}

// A followed downgrade would carry a token from an encrypted connection onto a readable one. The
// client must stop at the redirect itself, before it connects to the plain address.
TEST(HttpClient, RefusesARedirectFromHttpsToHttpAndSendsNothingThere) {
  const auto& pki = peers::test_pki();
  auto plain = start_http_peer({{"default", {{"status", 200}, {"body", "caught"}}}});
  ASSERT_TRUE(plain);
  const std::string downgrade = plain->origin("http") + "/token";
  // 307 and 308 keep the method and body, so following them would resend the form. 302 commonly
  // turns a POST into a GET, but it is refused as well.
  auto secure = start_http_peer({{"routes",
                                  {route("/307", {{"redirect", downgrade}, {"status", 307}}),
                                   route("/308", {{"redirect", downgrade}, {"status", 308}}),
                                   route("/302", {{"redirect", downgrade}, {"status", 302}}),
                                   route("/up", {{"redirect", "/end"}, {"status", 308}}),
                                   route("/end", {{"status", 200}, {"body", "still secure"}})}}},
                                peers::tls_args(pki.server_cert, pki.server_key));
  ASSERT_TRUE(secure);
  ClientOptions options;
  options.ca_file = pki.ca_file;
  const Client client(options);
  for (const char* path : {"/307", "/308", "/302"}) {
    auto r = client.post_form(secure->origin("https") + path, {{"refresh_token", "SECRET"}});
    ASSERT_FALSE(r) << path;
    // The text names the https origin that sent the redirect, and no "redirected from" part is
    // added because the second hop was not made.
    EXPECT_EQ(r.error().message, secure->origin("https") + ": Insecure Redirect: a redirect from https to http was refused")
        << path;
  }
  // https to https still follows; http to http as before.
  auto up = client.get(secure->origin("https") + "/up");
  ASSERT_TRUE(up) << up.error().message;
  EXPECT_EQ(up->body, "still secure");
  auto direct = client.get(downgrade);
  ASSERT_TRUE(direct) << direct.error().message;
  // The plain peer saw only the direct request, never a form.
  auto seen = plain->wait_for("request");
  ASSERT_TRUE(seen);
  // The events come in order, so a form posted there by a followed 307 or 308 would be read first
  // and show POST.
  EXPECT_EQ((*seen).value("method", ""), "GET");
}

// A peer check judges the address each connection goes to, after the name is resolved and on every redirect; a
// refused address is never connected to.
TEST(HttpClient, APeerCheckRefusesAddressesBeforeConnectingAlsoAfterARedirect) {
  auto far = start_http_peer({{"default", {{"status", 200}, {"body", "reached"}}}});
  ASSERT_TRUE(far);
  auto near = start_http_peer({{"routes",
                                {route("/hop", {{"redirect", far->origin("http") + "/SECRET"}}),
                                 route("/stay", {{"redirect", "/ok"}}),
                                 route("/ok", {{"status", 200}, {"body", "near"}})}}});
  ASSERT_TRUE(near);
  ClientOptions options;
  // Only the near peer's address and port are exempt from the rule that peers must be public.
  options.peer_check = public_peers_only(near->origin("http"));
  const Client client(options);
  const std::string far_port = std::to_string(far->port());

  auto direct = client.get(far->origin("http") + "/SECRET");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message, far->origin("http") + ": Address Refused: 127.0.0.1 is not a public address");
  // The check runs twice here. The connection to the near peer is allowed, then the redirect leads
  // to a second address that is refused, and the error names that second origin.
  auto hop = client.get(near->origin("http") + "/hop");
  ASSERT_FALSE(hop);
  EXPECT_EQ(hop.error().message, far->origin("http") + ": Address Refused: 127.0.0.1 is not a public address "
                                 "(redirected from " + near->origin("http") + ")");
  // Other ways to reach this machine: a name that must be resolved first, the unspecified address,
  // and a different loopback address. The error keeps the host as written in the URL, so only its
  // start is compared.
  for (const std::string host : {"localhost", "0.0.0.0", "127.0.0.2"}) {
    auto named = client.get("http://" + host + ":" + far_port + "/");
    ASSERT_FALSE(named) << host;
    EXPECT_THAT(named.error().message, StartsWith("http://" + host + ":" + far_port + ": Address Refused: ")) << host;
  }
  // A redirect that stays on the permitted origin still works, so the check does not simply turn
  // redirects off.
  auto stay = client.get(near->origin("http") + "/stay");
  ASSERT_TRUE(stay) << stay.error().message;
  EXPECT_EQ(stay->body, "near");

  // Nothing reached the far peer before this unchecked request.
  ASSERT_TRUE(Client().get(far->origin("http") + "/sentinel"));
  // Events are read oldest first. Had an earlier request got through, its path would appear here
  // instead of /sentinel.
  auto first = far->wait_for("request");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value("path", ""), "/sentinel");
}

// A client built with default options takes the authority from the process-wide setting, so
// changing that setting must change the outcome for the same server.
TEST(HttpClient, UsesTheProcessWideTrustSettingByDefault) {
  const auto& pki = peers::test_pki();
  auto peer = start_http_peer({{"default", {{"status", 200}}}}, peers::tls_args(pki.server_cert, pki.server_key));
  ASSERT_TRUE(peer);
  // Other tests in this process share the setting. It is saved here and restored before the
  // results are judged.
  std::string saved = trusted_ca_file();
  set_trusted_ca_file(pki.ca_file);
  auto trusted = Client().get(peer->origin("https") + "/");
  // A new client is made after each change, so this shows what a client picks up when created, not
  // whether an existing one follows along.
  set_trusted_ca_file(pki.other_ca_file);
  auto untrusted = Client().get(peer->origin("https") + "/");
  set_trusted_ca_file(saved);
  EXPECT_TRUE(trusted) << trusted.error().message;
  EXPECT_FALSE(untrusted);
}

// Other code reads the endpoints as global state, so an override has to end with its scope even
// when a test leaves it early.
TEST(Endpoints, ScopedOverrideIsUndoneAtTheEndOfTheScope) {
  const std::string production = endpoints().twitch_oauth;
  EXPECT_EQ(production, "https://id.twitch.tv");
  {
    // Starts from a copy of the current set, so the one address changed here differs and the
    // others keep their values, as the helix check below confirms.
    Endpoints local = endpoints();
    local.twitch_oauth = "http://127.0.0.1:9";
    ScopedEndpoints scope(local);
    EXPECT_EQ(endpoints().twitch_oauth, "http://127.0.0.1:9");
    EXPECT_EQ(endpoints().twitch_helix, "https://api.twitch.tv");
  }
  EXPECT_EQ(endpoints().twitch_oauth, production);
}

}  // namespace
}  // namespace gc::http
