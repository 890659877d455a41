// The donation sockets: packet and tip readers, the heartbeat, then both providers against real Socket.IO 4 and
// Socket.IO 2 servers.
#include "chat/donation_socket.hpp"

#include <gtest/gtest.h>

#include "chat_test_support.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::chat {
namespace {

using namespace test;
using json::Value;

TEST(EngineIo, open_packet_sets_the_watchdog_only_with_both_numbers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // The result is the sum of both numbers: 25000 + 20000 gives 45000, and 1 + 2 gives 3 with
  // blanks around the packet. A missing number, a number written as text, a negative one or a body
  // that is not an object gives no value. The last row begins with 4, so it is no open packet even
  // though an object follows.
  const Case cases[] = {
      {R"(0{"sid":"x","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})", 45000},
      {R"(  0{"pingInterval":1,"pingTimeout":2} )", 3},
      {R"(0{"pingInterval":25000})", std::nullopt},
      {R"(0{"pingInterval":25000,"pingTimeout":"20000"})", std::nullopt},
      {R"(0{"pingInterval":-1,"pingTimeout":2})", std::nullopt},
      {R"(0[1,2])", std::nullopt},
      {R"(40{"sid":"y"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_open_packet(c.text), c.ms);
  }
}

TEST(EngineIo, packet_kinds) {
  struct Case {
    const char* text;
    PacketKind kind;
    const char* payload;
  };
  // Blanks around a packet are ignored, but a ping must be the whole text: "23" is not a ping with
  // a payload. Only events fill the payload, which starts at the bracket, so "42/ns," is cut from
  // the namespaced row. A 42 with no array after it is Other, which spares the event reader an
  // empty text.
  const Case cases[] = {
      {"0{}", PacketKind::Open, ""},          {" 2 ", PacketKind::Ping, ""},
      {"3", PacketKind::Pong, ""},            {"23", PacketKind::Other, ""},
      {"40", PacketKind::Connect, ""},        {R"(40{"sid":"a"})", PacketKind::Connect, ""},
      {"41", PacketKind::Other, ""},          {R"(44{"message":"no"})", PacketKind::Other, ""},
      {R"(42["event",{}])", PacketKind::Event, R"(["event",{}])"},
      {R"(42/ns,["x"])", PacketKind::Event, R"(["x"])"},
      {"42", PacketKind::Other, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = parse_packet_kind(c.text);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.payload, c.payload);
  }
  // An event may consist of a name alone; its data is then null rather than a failure. The first
  // element must be text and the whole must be an array, otherwise there is no event at all.
  EXPECT_EQ(parse_socket_event(R"(["authenticated"])")->second, Value(nullptr));
  EXPECT_FALSE(parse_socket_event(R"([1,"x"])"));
  EXPECT_FALSE(parse_socket_event(R"({"a":1})"));
  EXPECT_FALSE(parse_socket_event("[not json"));
}

TEST(EngineIo, open_terms_tell_the_generation_by_max_payload) {
  auto v4 = parse_open_terms(R"(0{"sid":"x","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->ping_interval_ms, 25000);
  EXPECT_EQ(v4->ping_timeout_ms, 20000);
  EXPECT_TRUE(v4->engine_io_4);
  // The same kind of packet without maxPayload is taken for the older generation. That choice
  // decides who pings, so a wrong answer here would put the client on the wrong side of the
  // heartbeat.
  auto v3 = parse_open_terms(R"(0{"sid":"x","upgrades":[],"pingInterval":25000,"pingTimeout":5000})");
  ASSERT_TRUE(v3);
  EXPECT_FALSE(v3->engine_io_4);
  // 99,999,999,999 ms is a little over three years. Such terms are refused outright, not cut down
  // to a usable value.
  EXPECT_FALSE(parse_open_terms(R"(0{"pingInterval":99999999999,"pingTimeout":1})")) << "a heartbeat of years";
}

// Who pings, and when, as the connection's clock moves on. Times in ms after the open packet.
TEST(EngineIo, heartbeat_pings_only_a_server_that_does_not_ping) {
  enum Do { Step, ServerPing, Pong };
  // The expect field counts for Step only; a ServerPing or Pong returns nothing to compare, and
  // its effect shows in the steps that follow it.
  struct Event {
    Do what;
    std::int64_t at;
    EngineIoHeartbeat::Step expect = EngineIoHeartbeat::Step::Nothing;
  };
  using S = EngineIoHeartbeat::Step;
  struct Case {
    const char* name;
    OpenTerms terms;
    std::vector<Event> events;
  };
  // The first ping is due at pingInterval plus half of pingTimeout: 25000 + 2500 = 27500, and 1000
  // + 500 = 1500 in the last case. The pong at 27700 sets the next one to 27700 + 25000 = 52700,
  // counted from the pong and not from the ping. With no pong to that, 52700 + 5000 = 57700 is
  // still in time and 57701 is dead. In the third case a ping would be due at 25000 + 10000 =
  // 35000, but the server's own ping at 25000 has ended that duty for good.
  const std::vector<Case> cases = {
      {"Engine.IO 4 says so: the server drives it", {25000, 20000, true},
       {{Step, 0}, {Step, 45000}, {Step, 10'000'000}}},
      {"Engine.IO 3: pinged before its pingInterval + pingTimeout, then every pingInterval",
       {25000, 5000, false},
       {{Step, 27499}, {Step, 27500, S::SendPing}, {Step, 27600}, {Pong, 27700}, {Step, 52699},
        {Step, 52700, S::SendPing}, {Step, 57700}, {Step, 57701, S::Dead}}},
      {"a server that pings is never pinged", {25000, 20000, false},
       {{ServerPing, 25000}, {Step, 35000}, {Step, 10'000'000}}},
      {"a pong nobody asked for changes nothing", {1000, 1000, false},
       {{Pong, 100}, {Step, 1499}, {Step, 1500, S::SendPing}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineIoHeartbeat beat;
    const std::int64_t t0 = 1'700'000'000'000;
    EXPECT_EQ(beat.step(t0), S::Nothing) << "nothing before the open packet";
    beat.opened(c.terms, t0);
    for (const auto& e : c.events) {
      SCOPED_TRACE(e.at);
      if (e.what == ServerPing) beat.server_pinged();
      if (e.what == Pong) beat.ponged(t0 + e.at);
      if (e.what == Step) {
        EXPECT_EQ(beat.step(t0 + e.at), e.expect);
      }
    }
  }
}

TEST(DonationEvents, tips_from_both_providers) {
  struct Case {
    const char* name;
    DonationProvider provider;
    const char* event;
    Value data;
    std::vector<DonationTip> tips;
  };
  const auto SL = DonationProvider::Streamlabs;
  const auto SE = DonationProvider::StreamElements;
  auto J = [](const char* text) { return *json::json_from_text(text); };
  // Streamlabs carries a list under message, StreamElements one object under data, and each has
  // its own type word. The rows also fix the fallbacks: "$1,234.50" loses its sign and comma and
  // becomes 1234.5, " eur " becomes EUR, and a missing or empty currency becomes USD. An empty
  // name gives way to from, and with no name at all the tip is from "someone". An unreadable
  // amount such as "abc" counts as 0 and still yields a tip, and a message that is not text
  // becomes empty.
  const std::vector<Case> cases = {
      {"streamlabs string amount", SL, "event",
       J(R"({"type":"donation","message":[{"name":"Ann","amount":"$1,234.50","message":"hi","currency":" eur "}]})"),
       {DonationTip{"Ann", 1234.5, "hi", "EUR"}}},
      {"streamlabs name falls to from, test event", SL, "event:test",
       J(R"({"type":"donation","message":[{"name":"","from":"Bo","amount":2}]})"), {DonationTip{"Bo", 2, "", "USD"}}},
      // Streamlabs' `message` is a list: every entry is a tip of its own.
      {"streamlabs two in one event", SL, "event",
       J(R"({"type":"donation","message":[{"name":"Ann","amount":5,"currency":"USD","message":"one"},)"
         R"({"name":"Bo","amount":"7.50","currency":"EUR","message":"two"}],"for":"streamlabs"})"),
       {DonationTip{"Ann", 5, "one", "USD"}, DonationTip{"Bo", 7.5, "two", "EUR"}}},
      {"streamlabs empty list", SL, "event", J(R"({"type":"donation","message":[]})"), {}},
      {"streamlabs wrong type", SL, "event", J(R"({"type":"follow","message":[{"name":"x"}]})"), {}},
      {"streamlabs tip word is streamelements'", SL, "event", J(R"({"type":"tip","message":[{"name":"x"}]})"), {}},
      {"streamelements number amount, no name", SE, "event", J(R"({"type":"tip","data":{"amount":3,"currency":""}})"),
       {DonationTip{"someone", 3, "", "USD"}}},
      {"streamelements displayName", SE, "event:test",
       J(R"({"type":"tip","data":{"displayName":"Cy","amount":"abc","message":5}})"), {DonationTip{"Cy", 0, "", "USD"}}},
      {"streamelements missing data", SE, "event", J(R"({"type":"tip"})"), {}},
      {"other event name", SE, "event:update", J(R"({"type":"tip","data":{}})"), {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tips = parse_donation_event(c.provider, c.event, c.data);
    // This must stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(tips.size(), c.tips.size());
    for (std::size_t i = 0; i < tips.size(); ++i) {
      EXPECT_EQ(tips[i].name, c.tips[i].name);
      EXPECT_DOUBLE_EQ(tips[i].amount, c.tips[i].amount);
      EXPECT_EQ(tips[i].message, c.tips[i].message);
      EXPECT_EQ(tips[i].currency, c.tips[i].currency);
    }
  }
  // The reader takes a pointer so that an absent field can be passed as null, which counts as 0.
  // Text with two decimal points is also 0 rather than its leading part 1.2, while a minus sign is
  // kept.
  const Value s1 = "1.2.3", s2 = "-4.5", s3 = "";
  EXPECT_EQ(parse_tip_amount(&s1), 0);
  EXPECT_EQ(parse_tip_amount(&s2), -4.5);
  EXPECT_EQ(parse_tip_amount(&s3), 0);
  EXPECT_EQ(parse_tip_amount(nullptr), 0);
  EXPECT_EQ(json::write_json_compact(tip_alert_body({"Bo", 3, "", "USD"})),
            R"({"event":"tip","vars":{"amount":3.0,"currency":"USD","message":"","name":"Bo"}})");
}

TEST(DonationEvents, provider_words) {
  // Outer blanks and case are ignored and both the short and the full words match. A blank inside
  // the word is not removed, so "stream labs" names no provider.
  EXPECT_EQ(parse_donation_provider(" SE "), DonationProvider::StreamElements);
  EXPECT_EQ(parse_donation_provider("StreamElements"), DonationProvider::StreamElements);
  EXPECT_EQ(parse_donation_provider("sl"), DonationProvider::Streamlabs);
  EXPECT_EQ(parse_donation_provider("streamlabs"), DonationProvider::Streamlabs);
  EXPECT_EQ(parse_donation_provider("stream labs"), std::nullopt);
}

// Reports of a donation socket, in order.
class DonationReports {
 public:
  DonationCallback callback() {
    // Every event is flattened to one line of text and stored as a StatusReport, which lets this
    // class reuse the queue and the waiting of Reports. An event that is neither a status, an
    // error nor a tip is written as "connected", so a new kind of event needs a branch of its own
    // here.
    return [this](const DonationEvent& e) {
      std::string line;
      if (auto* s = std::get_if<DonationStatus>(&e)) line = "status: " + s->text;
      else if (auto* x = std::get_if<DonationError>(&e)) line = "error: " + x->text;
      else if (auto* t = std::get_if<DonationTipReport>(&e)) line = "tip: " + t->name + " " + json::format_f64(t->amount);
      else line = "connected";
      reports.add(StatusReport{line});
    };
  }
  std::string next() {
    // Waits up to the default patience of 20 s, and then gives "(nothing)" instead of failing on
    // an empty optional.
    auto r = reports.next();
    return r ? std::get<StatusReport>(*r).text : "(nothing)";
  }
  Reports reports;
};

// Runs one donation socket on a thread of its own against a scripted peer. The address has to be
// set, by start_socketio or point_at, before run starts the thread. The thread uses the members
// directly, so it must be joined before they are destroyed.
struct DonationFixture : ::testing::Test {
  void start_socketio(Value script) {
    io = peers::start_scripted_peer("socketio_peer.mjs", script);
    ASSERT_TRUE(io);
    point_at(io->origin("ws"));
  }
  void point_at(const std::string& origin) {
    http::Endpoints e = http::endpoints();
    e.streamlabs_socket = origin;
    e.streamelements_socket = origin;
    endpoints.emplace(e);
  }
  void run(DonationProvider provider, std::string token, std::optional<FeedSeams> with = std::nullopt) {
    // Provider, token and seams are copied into the thread, since run returns while the socket is
    // still using them.
    thread = std::thread([this, provider, token, s = with.value_or(seams.seams())] {
      outcome = run_donation_socket(provider, token, hub, stop, reports.callback(), s);
    });
  }
  void TearDown() override {
    // Runs after a failed assertion too. Without the join, destroying a thread that is still
    // joinable would end the whole test program.
    stop.store(true);
    if (thread.joinable()) thread.join();
  }
  HubFake hub;
  TestSeams seams;
  DonationReports reports;
  app::Flag stop;
  // Written by the socket's thread without a lock, so read it only after joining.
  Result<void> outcome;
  std::thread thread;
  std::unique_ptr<peers::PeerProcess> io;
  std::optional<http::ScopedEndpoints> endpoints;
};

TEST_F(DonationFixture, streamlabs_joins_answers_pings_and_posts_tips) {
  const Value donation = *json::json_from_text(
      R"({"type":"donation","message":[{"name":"Ann","amount":"$1,234.50","message":"hi","currency":" eur "}]})");
  start_socketio({{"options", {{"pingInterval", 200}, {"pingTimeout", 1000}}},
                  {"heartbeats", true},
                  {"on_connect",
                   {{{"await_stdin", "tip"}},
                    {{"emit", "event"}, {"data", donation}},
                    {{"emit", "event:test"}, {"data", donation}},
                    {{"await_stdin", "bye"}},
                    {{"disconnect", true}}}}});
  // A plus, a slash, an equals sign, a blank and a non-ASCII letter would each be altered or
  // misread in a query string if they were sent raw.
  const std::string token = "a+b/c=d é";
  run(DonationProvider::Streamlabs, token);
  auto conn = io->wait_for("connection");
  ASSERT_TRUE(conn);
  EXPECT_EQ((*conn)["query"]["token"], token) << "the token arrives intact through its percent-encoding";
  EXPECT_EQ((*conn)["query"]["EIO"], "4");
  EXPECT_EQ(reports.next(), "connected");

  // Several heartbeats pass: the server would drop a client that does not answer its pings.
  for (int beat = 0; beat < 6; ++beat) ASSERT_TRUE(io->wait_for("heartbeat")) << "heartbeat " << beat;
  EXPECT_FALSE(io->wait_for("disconnect", 0ms));

  ASSERT_TRUE(io->send_line("tip"));
  // One pass for "event" and one for "event:test": a test event is posted and reported just like a
  // real tip.
  for (int i = 0; i < 2; ++i) {
    auto post = hub.next_post();
    ASSERT_TRUE(post);
    EXPECT_EQ(post->path, "/fire");
    EXPECT_EQ(post->body, R"({"event":"tip","vars":{"amount":1234.5,"currency":"EUR","message":"hi","name":"Ann"}})");
    EXPECT_EQ(reports.next(), "tip: Ann 1234.5");
  }
  ASSERT_TRUE(io->send_line("bye"));
  // A disconnect sent by the server is a status, not an error, and the feed joins again by itself
  // with the same token.
  EXPECT_EQ(reports.next(), "status: Streamlabs disconnected, reconnecting…");
  ASSERT_TRUE(io->wait_for("connection"));
  EXPECT_EQ(reports.next(), "connected");
  stop.store(true);
  thread.join();
  // Ending because of the stop flag counts as success.
  EXPECT_TRUE(outcome);
}

TEST_F(DonationFixture, streamelements_authenticates_with_the_token_and_reports_connected_once) {
  start_socketio({{"on",
                   {{"authenticate",
                     {{{"emit", "authenticated"}, {"data", {{"channelId", "c"}}}},
                      {{"emit", "authenticated"}, {"data", {{"channelId", "c"}}}},
                      {{"emit", "event"}, {"data", {{"type", "tip"}, {"data", {{"username", "Bo"}, {"amount", 3}}}}}}}}}}});
  // The blanks around the token are trimmed before it is sent, as the authenticate arguments below
  // show.
  run(DonationProvider::StreamElements, "  jwt.token.value  ");
  EXPECT_EQ(reports.next(), "status: authenticating with StreamElements…");
  auto auth = io->wait_for("sio_event");
  ASSERT_TRUE(auth);
  EXPECT_EQ((*auth)["name"], "authenticate");
  EXPECT_EQ(json::write_json_compact((*auth)["args"]), R"([{"method":"jwt","token":"jwt.token.value"}])");
  EXPECT_EQ(reports.next(), "connected");
  EXPECT_EQ(reports.next(), "tip: Bo 3.0") << "the second authenticated event reports nothing";
  auto post = hub.next_post();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, R"({"event":"tip","vars":{"amount":3.0,"currency":"USD","message":"","name":"Bo"}})");
  auto conn = io->wait_for("connection");
  ASSERT_TRUE(conn);
  EXPECT_FALSE((*conn)["query"].contains("token")) << "the token travels only in the authenticate message";
}

// StreamElements answers a bad or rotated token with its `unauthorized` event: the feed ends and says so instead of
// waiting on "authenticating…" (asking again with the same token changes nothing).
TEST_F(DonationFixture, streamelements_refusing_the_token_ends_the_feed) {
  start_socketio({{"on", {{"authenticate", {{{"emit", "unauthorized"}, {"data", {{"message", "invalid token"}}}}}}}}});
  run(DonationProvider::StreamElements, "rotated.jwt");
  EXPECT_EQ(reports.next(), "status: authenticating with StreamElements…");
  // The stop flag is not raised before this join, so the feed has to end by itself; one that went
  // on retrying would hang the test here.
  thread.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, kStreamElementsRefusedText);
  ASSERT_TRUE(io->wait_for("connection"));
  // The test seams shorten each reconnect sleep to 1 ms, so 300 ms leaves room for a retry to show
  // up.
  EXPECT_FALSE(io->wait_for("connection", 300ms)) << "no second connection with the refused token";
  // Since no report is expected, this line takes the full 20 s of patience.
  EXPECT_EQ(reports.next(), "(nothing)");
}

// A Streamlabs event of two tips is two alerts.
TEST_F(DonationFixture, streamlabs_posts_every_tip_of_an_event) {
  const Value donation = *json::json_from_text(
      R"({"type":"donation","message":[{"name":"Ann","amount":5,"currency":"USD","message":"one","_id":"a1"},)"
      R"({"name":"Bo","amount":"7.50","currency":"EUR","message":"two","_id":"b2"}],"for":"streamlabs"})");
  start_socketio({{"on_connect", {{{"emit", "event"}, {"data", donation}}}}});
  run(DonationProvider::Streamlabs, "tok");
  // Posts and reports are kept in separate queues, so each can be checked in its own order: all
  // the posts first, then the reports.
  EXPECT_EQ(reports.next(), "connected");
  for (const char* want : {R"({"event":"tip","vars":{"amount":5.0,"currency":"USD","message":"one","name":"Ann"}})",
                           R"({"event":"tip","vars":{"amount":7.5,"currency":"EUR","message":"two","name":"Bo"}})"}) {
    auto post = hub.next_post();
    ASSERT_TRUE(post) << want;
    EXPECT_EQ(post->body, want);
  }
  EXPECT_EQ(reports.next(), "tip: Ann 5.0");
  EXPECT_EQ(reports.next(), "tip: Bo 7.5");
}

TEST_F(DonationFixture, watchdog_follows_the_open_packet_and_events_before_the_join_are_ignored) {
  const std::string tip = R"(42["event",{"type":"donation","message":[{"name":"Early","amount":1}]}])";
  // A raw WebSocket peer, because the script needs exact control over the packets: it sends a tip
  // after the client's join request but before the "40" that acknowledges it. The open packet
  // gives 25000 + 20000 = 45000 ms as the longest silence allowed.
  auto ws = peers::start_scripted_peer(
      "ws_peer.mjs",
      {{"steps",
        {{{"send", R"(0{"sid":"s","upgrades":[],"pingInterval":25000,"pingTimeout":20000})"}},
         {{"await", "message"}},
         {{"log", "joining"}},
         {{"send", tip}},
         {{"send", "40"}},
         {{"send", R"(42["event",{"type":"donation","message":[{"name":"Late","amount":2}]}])"}},
         {{"await_stdin", "never"}}}}});
  ASSERT_TRUE(ws);
  point_at(ws->origin("ws"));
  run(DonationProvider::Streamlabs, "tok");
  auto open_answer = ws->wait_for("message");
  ASSERT_TRUE(open_answer);
  EXPECT_EQ((*open_answer)["data"], "40");
  EXPECT_EQ(reports.next(), "connected");
  EXPECT_EQ(reports.next(), "tip: Late 2.0") << "the tip sent before the join acknowledgement is dropped";
  seams.clock.advance(45'000);
  // Without this wait the next check could pass merely because the loop had not yet looked at the
  // new time.
  ASSERT_TRUE(seams.clock.seen_by_loop());
  EXPECT_FALSE(reports.reports.next(0ms)) << "45 s of silence is tolerated";
  // The limit itself is still allowed: silence of 45000 ms passes and 45001 ms ends the
  // connection.
  seams.clock.advance(1);
  EXPECT_EQ(reports.next(), "error: Streamlabs: no data for 45s (half-open socket), reconnecting");
  ASSERT_TRUE(ws->wait_for("connection"));
}

// Both services document Socket.IO 2 servers (Engine.IO 3: the client must ping), and newer servers speak
// Engine.IO 4 (the server pings, a client ping is refused). The servers run their real heartbeat, on the real clock,
// with a short pingInterval so that many heartbeats pass in a few seconds, and a pingTimeout that a busy machine's
// pauses stay within: a client that keeps the wrong side of the heartbeat is dropped within pingInterval +
// pingTimeout (with the services' 25 s / 5 s, every 30 s), and the beats last several of those windows.
struct DonationServers : DonationFixture, ::testing::WithParamInterface<int> {};

TEST_P(DonationServers, a_quiet_connection_outlives_many_heartbeats_joins_once_and_delivers_tips) {
  const Value donation = *json::json_from_text(R"({"type":"donation","message":[{"name":"Ann","amount":5}]})");
  start_socketio({{"version", GetParam()},
                  {"heartbeats", true},
                  {"options", {{"pingInterval", 250}, {"pingTimeout", 1000}}},
                  {"on_connect", {{{"await_stdin", "tip"}}, {{"emit", "event"}, {"data", donation}}}}});
  // Default seams instead of the test's own: the manual clock stands still unless a test moves it,
  // so a client that has to ping would never find a ping due and the server would drop it.
  run(DonationProvider::Streamlabs, "tok", FeedSeams{});
  ASSERT_TRUE(io->wait_for("connection"));
  EXPECT_EQ(reports.next(), "connected");
  // At 250 ms each, 16 beats take about 4 s, more than three times the 250 + 1000 = 1250 ms after
  // which a silent client is dropped.
  for (int beat = 0; beat < 16; ++beat) ASSERT_TRUE(io->wait_for("heartbeat")) << "heartbeat " << beat;
  EXPECT_FALSE(io->wait_for("disconnect", 0ms));
  EXPECT_FALSE(io->wait_for("connection", 0ms)) << "joined the default namespace once";

  ASSERT_TRUE(io->send_line("tip"));
  auto post = hub.next_post();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, R"({"event":"tip","vars":{"amount":5.0,"currency":"USD","message":"","name":"Ann"}})");
  EXPECT_EQ(reports.next(), "tip: Ann 5.0");
  // Looks only at what has been reported by now; a drop during the beats would have been queued
  // ahead of the tip.
  EXPECT_FALSE(reports.reports.next(0ms)) << "no drop was reported";
}

// The generations differ in how a client joins, so the risk is a second join or a second
// authenticate. Both would still deliver the tip, which is why the connections and the sent events
// are checked as well as the reports.
TEST_P(DonationServers, streamelements_authenticates_once_on_either_generation) {
  start_socketio({{"version", GetParam()},
                  {"on",
                   {{"authenticate",
                     {{{"emit", "authenticated"}, {"data", {{"channelId", "c"}}}},
                      {{"emit", "event"}, {"data", {{"type", "tip"}, {"data", {{"username", "Bo"}, {"amount", 3}}}}}}}}}}});
  // The program's own read time-out: a Socket.IO 2 server's join, which the client waits one read for, comes within
  // it however busy the machine is (the tests' short one can pass first, and the client would join a second time).
  run(DonationProvider::StreamElements, "jwt.token.value", FeedSeams{});
  EXPECT_EQ(reports.next(), "status: authenticating with StreamElements…");
  EXPECT_EQ(reports.next(), "connected");
  EXPECT_EQ(reports.next(), "tip: Bo 3.0");
  auto auth = io->wait_for("sio_event");
  ASSERT_TRUE(auth);
  EXPECT_EQ(json::write_json_compact((*auth)["args"]), R"([{"method":"jwt","token":"jwt.token.value"}])");
  EXPECT_FALSE(io->wait_for("sio_event", 0ms)) << "one authenticate";
  ASSERT_TRUE(io->wait_for("connection"));
  EXPECT_FALSE(io->wait_for("connection", 0ms)) << "one join";
}

// Runs each DonationServers test against both server versions. The name is built with underscores
// because GoogleTest accepts only letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(SocketIo, DonationServers, ::testing::Values(2, 4),
                         [](const auto& info) { return "socket_io_" + std::to_string(info.param); });

TEST(DonationSocket, blank_token_fails_before_connecting) {
  Reports reports;
  app::Flag stop;
  HubFake hub;  // nothing may reach it
  // The callback records one entry for an event of whatever kind, so a count of 0 proves that it
  // was not called at all. The call runs on the test's own thread and has to return without a
  // stop.
  auto r = run_donation_socket(DonationProvider::StreamElements, "   ", hub, stop,
                               [&](const DonationEvent&) { reports.add(ConnectedReport{}); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "paste your StreamElements socket token first");
  EXPECT_EQ(reports.count(), 0u);
}

TEST_F(DonationFixture, connect_failures_report_an_error_without_the_token_and_a_stop_ends_the_wait) {
  point_at("ws://127.0.0.1:9");
  // Real 100 ms wait steps here: the stop must cut the 3 s wait short.
  thread = std::thread([this] {
    FeedSeams s = seams.seams();
    // With no sleep function set, the feed uses its own wait, which looks at the stop flag between
    // steps.
    s.sleep = nullptr;
    outcome = run_donation_socket(DonationProvider::Streamlabs, "secret-token", hub, stop,
                                  reports.callback(), s);
  });
  const std::string error = reports.next();
  EXPECT_EQ(error, "error: couldn't reach Streamlabs (check the internet connection; details in the crash log), "
                   "trying again");
  // The Streamlabs token travels in the query of the address, so an error text that quoted the
  // address would show it on the dashboard.
  EXPECT_EQ(error.find("secret-token"), std::string::npos);
  const auto before = std::chrono::steady_clock::now();
  stop.store(true);
  thread.join();
  // The error is reported as the 3 s wait begins, so ending within 1 s means that the wait was cut
  // short and not merely sat out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  // A stop during the retry wait is a normal end: the failed connects before it do not turn the
  // outcome into an error.
  EXPECT_TRUE(outcome);
}

}  // namespace
}  // namespace gc::chat
