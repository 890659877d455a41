#include "server/event_stream.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace gc::server {
namespace {

using support::Conn;
using support::eventually;
using support::http_exchange;
using support::request;
using support::TempDir;
using support::TestServer;

constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n"
    "X-Accel-Buffering: no\r\n\r\n: connected\n\n";

// Opens GET /events and waits until the hub has registered it.
std::unique_ptr<Conn> open_stream(TestServer& server, std::string_view extra_headers = "") {
  const std::size_t before = server.hub().hub_client_count();
  auto c = std::make_unique<Conn>(server.port());
  c->send(request("GET", "/events?since=0", extra_headers));
  if (!eventually([&] { return server.hub().hub_client_count() > before; })) return nullptr;
  return c;
}

TEST(EventStream, DeliversEachFrameAsOneDataLineInOrder) {
  TempDir root;
  TestServer server(root.path());
  auto c = open_stream(server);
  ASSERT_TRUE(c);
  server.hub().publish_hub_frame("{\"t\":\"chat\",\"text\":\"line one\nline two\"}\r\n");
  EXPECT_EQ(http_exchange(server.port(), request("POST", "/fire", "", R"({"event":"follow"})")).status, 204);
  EXPECT_EQ(http_exchange(server.port(), request("POST", "/chat", "", R"({"t":"chat","text":"b"})")).status, 204);

  const std::string expected = std::string(kStreamHead) + "data: {\"t\":\"chat\",\"text\":\"line one line two\"}\n\n" +
                               "id: " + server.hub().run_id() + "-1\ndata: {\"event\":\"follow\"}\n\n" +
                               "data: {\"t\":\"chat\",\"text\":\"b\"}\n\n";
  std::string got;
  ASSERT_TRUE(c->read_until(got, "\"b\"}\n\n"));
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(server.hub_lines().contains("  +events client #1 (1 total)\n"));
}

// A reader that opens its stream again names the last event it saw, as the Last-Event-ID header (the browser's own
// reconnect) or as the query's lastEventId (a page that opens a new stream): the fresh alerts it missed come first.
TEST(EventStream, AReaderThatComesBackGetsTheAlertsItMissedFirst) {
  TempDir root;
  TestServer server(root.path());
  for (const char* event : {"follow", "raid", "tip"}) {
    const std::string body = std::string(R"({"event":")") + event + "\"}";
    EXPECT_EQ(http_exchange(server.port(), request("POST", "/fire", "", body)).status, 204);
  }
  const std::string run = server.hub().run_id();
  const std::string missed = "id: " + run + "-2\ndata: {\"event\":\"raid\"}\n\n" + "id: " + run +
                             "-3\ndata: {\"event\":\"tip\"}\n\n";
  std::vector<std::unique_ptr<Conn>> readers;
  for (const std::string& how : {std::string("Last-Event-ID: ") + run + "-1\r\n", std::string()}) {
    const std::size_t before = server.hub().hub_client_count();
    auto& c = readers.emplace_back(std::make_unique<Conn>(server.port()));
    c->send(request("GET", how.empty() ? "/events?lastEventId=" + run + "-1" : "/events", how));
    ASSERT_TRUE(eventually([&] { return server.hub().hub_client_count() > before; }));
    std::string got;
    ASSERT_TRUE(c->read_until(got, "\"tip\"}\n\n")) << how;
    EXPECT_EQ(got, std::string(kStreamHead) + missed) << how;
  }
}

// A page that does not use the audio level or raw input asks to go without them; every other frame still reaches it,
// and a page that asks nothing gets everything.
TEST(EventStream, AReaderGoesWithoutTheKindsItSkips) {
  TempDir root;
  TestServer server(root.path());
  auto quiet = std::make_unique<Conn>(server.port());
  quiet->send(request("GET", "/events?since=0&skip=loud,input"));
  ASSERT_TRUE(eventually([&] { return server.hub().hub_client_count() == 1; }));
  // A page that names what it reads: chat written with sorted keys reaches it, other kinds do not.
  auto chat = std::make_unique<Conn>(server.port());
  chat->send(request("GET", "/events?only=chat,end"));
  ASSERT_TRUE(eventually([&] { return server.hub().hub_client_count() == 2; }));
  auto all = open_stream(server);
  ASSERT_TRUE(all);
  const std::vector<std::string> frames = {
      R"({"t":"loud","v":0})", R"({"t":"input","dev":"key","code":"KeyA","down":true})", R"({"t":"chat","text":"a"})",
      R"({"event":"follow","vars":{"t":"loud"}})", R"({"t":"loudness"})", R"({"platform":"kick","t":"chat"})",
      R"({"t":"end"})"};
  for (const auto& f : frames) server.hub().publish_hub_frame(f);

  std::string got_quiet, got_all, got_chat;
  ASSERT_TRUE(quiet->read_until(got_quiet, "{\"t\":\"end\"}\n\n"));
  ASSERT_TRUE(all->read_until(got_all, "{\"t\":\"end\"}\n\n"));
  ASSERT_TRUE(chat->read_until(got_chat, "{\"t\":\"end\"}\n\n"));
  std::string expected_all = std::string(kStreamHead), expected_quiet = std::string(kStreamHead),
              expected_chat = std::string(kStreamHead);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    expected_all += "data: " + frames[i] + "\n\n";
    if (i >= 2) expected_quiet += "data: " + frames[i] + "\n\n";
    if (i == 2 || i == 3 || i >= 5) expected_chat += "data: " + frames[i] + "\n\n";
  }
  EXPECT_EQ(got_quiet, expected_quiet);
  EXPECT_EQ(got_all, expected_all);
  EXPECT_EQ(got_chat, expected_chat);
}

// A page that shows the audio level takes it only when it changes: the silence repeated four times a second does
// not wake it, and every new value (silence again too) still reaches it in order.
TEST(EventStream, AReaderOfChangesGetsAKindOnlyWhenItDiffersFromTheLastItGot) {
  TempDir root;
  TestServer server(root.path());
  auto changes = std::make_unique<Conn>(server.port());
  changes->send(request("GET", "/events?skip=input&changed=loud"));
  ASSERT_TRUE(eventually([&] { return server.hub().hub_client_count() == 1; }));
  const std::vector<std::string> frames = {R"({"t":"loud","v":0})", R"({"t":"loud","v":0})", R"({"t":"chat","text":"a"})",
                                           R"({"t":"loud","v":0})", R"({"t":"loud","v":0.5})", R"({"t":"loud","v":0.5})",
                                           R"({"t":"loud","v":0})", R"({"t":"end"})"};
  for (const auto& f : frames) server.hub().publish_hub_frame(f);
  std::string got;
  ASSERT_TRUE(changes->read_until(got, "{\"t\":\"end\"}\n\n"));
  std::string expected(kStreamHead);
  for (std::size_t i : {0u, 2u, 4u, 6u, 7u}) expected += "data: " + frames[i] + "\n\n";
  EXPECT_EQ(got, expected);
}

TEST(EventStream, ReadsTheKindsOfAParameterFromTheQuery) {
  struct Case {
    std::string target, parameter;
    std::vector<std::string> kinds;
  };
  const std::vector<Case> cases = {
      {"/events", "skip", {}},
      {"/events?since=0", "skip", {}},
      {"/events?skip=loud", "skip", {"loud"}},
      {"/events?since=0&skip=loud,input", "skip", {"loud", "input"}},
      {"/events?skip=,loud,,input,", "skip", {"loud", "input"}},
      {"/events?skip=", "skip", {}},
      {"/events?noskip=loud", "skip", {}},
      {"/events?skip=input&changed=loud", "changed", {"loud"}},
      {"/events?skip=input&changed=loud", "skip", {"input"}},
      {"/events?only=overlay,chat&skip=loud", "only", {"overlay", "chat"}},
  };
  for (const auto& c : cases) EXPECT_EQ(query_kinds(c.target, c.parameter), c.kinds) << c.target << " " << c.parameter;
}

TEST(EventStream, EchoesOnlyTheHubsOwnOrigin) {
  TempDir root;
  TestServer server(root.path());
  const std::string own = "http://gc-0123456789abcdef.localhost:" + std::to_string(server.port());
  auto local = open_stream(server, "Origin: " + own + "\r\n");
  // A page of another web server on this machine must not read the stream (chat, key presses).
  auto other_local = open_stream(server, "Origin: http://localhost:1234\r\n");
  auto foreign = open_stream(server, "Origin: https://evil.example\r\n");
  ASSERT_TRUE(local && other_local && foreign);
  std::string a, b, c;
  ASSERT_TRUE(local->read_until(a, ": connected\n\n"));
  ASSERT_TRUE(other_local->read_until(b, ": connected\n\n"));
  ASSERT_TRUE(foreign->read_until(c, ": connected\n\n"));
  EXPECT_NE(a.find("\r\nAccess-Control-Allow-Origin: " + own + "\r\n"), std::string::npos);
  EXPECT_EQ(b.find("Access-Control-Allow-Origin"), std::string::npos);
  EXPECT_EQ(c.find("Access-Control-Allow-Origin"), std::string::npos);
}

TEST(EventStream, PingsAfterEachQuietInterval) {
  TempDir root;
  TestServer server(root.path(), [](ServerOptions& o) { o.routes.ping_interval = std::chrono::milliseconds(20); });
  auto c = open_stream(server);
  ASSERT_TRUE(c);
  std::string got;
  ASSERT_TRUE(c->read_until(got, ": ping\n\n: ping\n\n"));
  EXPECT_TRUE(got.starts_with(kStreamHead));
}

TEST(EventStream, NoPingWhileFramesKeepComing) {
  TempDir root;
  // The interval is far longer than the test: any ping would be a fault, not a slow machine.
  TestServer server(root.path(), [](ServerOptions& o) { o.routes.ping_interval = std::chrono::seconds(600); });
  auto c = open_stream(server);
  ASSERT_TRUE(c);
  for (int i = 0; i < 20; ++i) server.hub().publish_hub_frame("{\"i\":" + std::to_string(i) + "}");
  std::string got;
  ASSERT_TRUE(c->read_until(got, "{\"i\":19}\n\n"));
  EXPECT_EQ(got.find(": ping"), std::string::npos);
}

TEST(EventStream, APrunedClientGetsWhatWasQueuedThenTheStreamCloses) {
  TempDir root;
  TestServer server(root.path());
  Conn c(server.port());
  // The client reads nothing until the hub has pruned it: the socket buffers fill, then the 512-frame queue.
  c.send(request("GET", "/events"));
  ASSERT_TRUE(eventually([&] { return server.hub().hub_client_count() == 1; }));

  const std::string pad(200, 'p');
  int published = 0;
  while (server.hub().hub_client_count() == 1 && published < 1'000'000) {
    server.hub().publish_hub_frame("{\"n\":" + std::to_string(published) + ",\"pad\":\"" + pad + "\"}");
    ++published;
  }
  ASSERT_EQ(server.hub().hub_client_count(), 0u);
  EXPECT_EQ(server.hub().dropped_frames(), 1u);
  EXPECT_TRUE(server.hub_lines().contains("  fire \u2192 0 client(s) (pruned dead)\n"));

  // Every frame before the one that found the queue full arrives, in order, and then the stream ends.
  const std::string got = c.read_all();
  EXPECT_TRUE(c.closed());
  std::size_t pos = got.find(": connected\n\n");
  ASSERT_NE(pos, std::string::npos);
  pos += 13;
  int next = 0;
  while (pos < got.size()) {
    const std::string want = "data: {\"n\":" + std::to_string(next) + ",\"pad\":\"" + pad + "\"}\n\n";
    ASSERT_EQ(got.compare(pos, want.size(), want), 0) << "frame " << next;
    pos += want.size();
    ++next;
  }
  EXPECT_EQ(next, published - 1);
  EXPECT_TRUE(eventually([&] { return server.hub_lines().contains("  -events client #1\n"); }));
}

TEST(EventStream, AClientThatLeavesIsRemovedAndItsIdNeverComesBack) {
  TempDir root;
  TestServer server(root.path());
  {
    auto first = open_stream(server);
    ASSERT_TRUE(first);
  }
  // The departed stream is noticed on a failed write or by the next fan-outs; either way it leaves the list.
  ASSERT_TRUE(eventually([&] {
    server.hub().publish_hub_frame("{}");
    return server.hub().hub_client_count() == 0;
  }));
  auto second = open_stream(server);
  ASSERT_TRUE(second);
  EXPECT_TRUE(server.hub_lines().contains("  -events client #1\n"));
  EXPECT_TRUE(server.hub_lines().contains("  +events client #2 (1 total)\n"));
}

TEST(EventStream, AnOverlayThatLeavesIsNoLongerCountedWithoutAnyFrameSent) {
  TempDir root;
  TestServer server(root.path());
  for (int how = 0; how < 2; ++how) {
    auto c = open_stream(server);
    ASSERT_TRUE(c);
    if (how == 0) {
      c.reset();  // closed
    } else {
      c->shutdown_write();  // half-closed: an event stream's reader never sends again, so it has gone
    }
    EXPECT_TRUE(eventually([&] { return server.hub().hub_client_count() == 0; })) << how;
    const auto status = http_exchange(server.port(), request("GET", "/hub-status")).body;
    EXPECT_NE(status.find(R"("clients":0,)"), std::string::npos) << status;
  }
  EXPECT_EQ(server.hub().broadcasts(), 0u);
  // Frames after they left reach no one and count no loss.
  server.hub().publish_hub_frame("{}");
  EXPECT_EQ(server.hub().dropped_frames(), 0u);
}

TEST(EventStream, ManyOverlaysEachGetEveryFrameOnce) {
  TempDir root;
  TestServer server(root.path());
  std::vector<std::unique_ptr<Conn>> overlays;
  for (int i = 0; i < 50; ++i) {
    overlays.push_back(open_stream(server));
    ASSERT_TRUE(overlays.back());
  }
  for (int i = 0; i < 100; ++i) server.hub().publish_hub_frame("{\"i\":" + std::to_string(i) + "}");
  std::string expected(kStreamHead);
  for (int i = 0; i < 100; ++i) expected += "data: {\"i\":" + std::to_string(i) + "}\n\n";
  for (auto& c : overlays) {
    std::string got;
    ASSERT_TRUE(c->read_until(got, "{\"i\":99}\n\n"));
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(server.hub().dropped_frames(), 0u);
}

TEST(EventStream, HubStatusSeesConnectedClients) {
  TempDir root;
  TestServer server(root.path());
  auto a = open_stream(server);
  auto b = open_stream(server);
  ASSERT_TRUE(a && b);
  const auto status = http_exchange(server.port(), request("GET", "/hub-status")).body;
  EXPECT_NE(status.find(R"("clients":2,)"), std::string::npos) << status;
}

TEST(EventStream, TheDashboardsOwnStreamIsNoOverlayInTheStatus) {
  TempDir root;
  TestServer server(root.path());
  auto overlay = open_stream(server);
  ASSERT_TRUE(overlay);
  Conn dashboard(server.port());
  dashboard.send(request("GET", "/events", "Origin: glowcast://localhost\r\n"));
  std::string got;
  ASSERT_TRUE(dashboard.read_until(got, ": connected\n\n"));
  const auto status = http_exchange(server.port(), request("GET", "/hub-status")).body;
  EXPECT_NE(status.find(R"("clients":1,)"), std::string::npos) << status;
  server.hub().publish_hub_frame(R"({"t":"chat"})");
  EXPECT_TRUE(dashboard.read_until(got, "data: {\"t\":\"chat\"}\n\n")) << "the dashboard still gets every frame";
}

}  // namespace
}  // namespace gc::server
