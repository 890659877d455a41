/*
 * Runs eventsub_loop on a thread of its own against a fake Twitch server and checks what it
 * reports, publishes and shows as its connection state. start() builds the fake and the options, a
 * test may then replace parts of the clock, run() launches the thread, and welcomed() waits until
 * a session has subscribed and reported the stream state. From there the test steers the fake with
 * commands and reads three outputs: report lines, connection states and alerts posted to a
 * recording hub. Back-off waits return at once and are counted, so no test sits through them. The
 * tests at the end call the alert functions directly, without a loop.
 */
#include "listener/eventsub.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "common/frame_log.hpp"
#include "common/temp_dir.hpp"
#include "listener/listener_reports.hpp"
#include "listener/sign_in_holder.hpp"
#include "listener/twitch_fake.hpp"
#include "server/hub.hpp"

namespace gc::listener {
namespace {

using json::Value;
using ::testing::ElementsAreArray;

// These values come back in the requests: "cid" and "tok" in the headers, and the number as both
// broadcaster and moderator in the subscription condition. The token must be among the script's
// access tokens or the first subscription is refused.
const TwitchSession kSession{"cid", "tok", "141981764", "streamer"};

Value base_script() { return {{"access_tokens", {"tok"}}}; }

// Builds the expected report lines from the real subscription table, so a new row there needs no
// change here. Without arguments no type matches the empty name and each line ends in "ok".
std::vector<std::string> subscribed_lines(const std::string& refused_type = "", const std::string& detail = "") {
  std::vector<std::string> out;
  for (const auto& t : subscription_table()) {
    const std::string type(t.type);
    out.push_back(type == refused_type ? "subscribed " + type + " refused: " + detail : "subscribed " + type + " ok");
  }
  return out;
}

// Both clocks moved by hand (the sign-in's, here).
struct ManualTime final : Clock {
  // Atomic because the test thread moves it while the listener's thread reads it through the
  // sign-in.
  std::atomic<std::int64_t> steady_ms{1'000'000};
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steady_ms.load()));
  }
  // Derived from the steady value, so advance() moves both clocks by the same amount and no
  // suspend can appear between them.
  std::int64_t unix_ms() const override { return 1'700'000'000'000 + steady_ms.load(); }
  void sleep_for(std::chrono::milliseconds) const override {}
  void advance(std::chrono::milliseconds d) { steady_ms += d.count(); }
};

// The listener's clock: each part the system's until a test replaces it.
struct TestClock final : Clock {
  // The functions themselves are not guarded against concurrent access, so a test replaces them
  // before run() and afterwards changes only the atomics they read.
  std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
  std::function<std::int64_t()> wall = [] { return system_clock().unix_ms(); };
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds) {};
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override { return steady(); }
  [[nodiscard]] std::int64_t unix_ms() const override { return wall(); }
  void sleep_for(std::chrono::milliseconds d) const override { sleep(d); }
};

// A random source that always draws the lowest value.
struct LowestRandom final : RandomSource {
  void fill(std::span<uint8_t> out) override { std::fill(out.begin(), out.end(), 0); }
};

// The listener loop on its own thread against the Twitch fake; alerts go to a recording stand-in of the hub.
struct EventSubFixture : ::testing::Test {
  std::unique_ptr<TwitchFake> fake;
  test::FrameLog hub;
  test::TempDir dir{"gc-eventsub"};
  ListenerReports reports;
  app::Flag stop;
  // Counts the listener's sleep calls. It waits in steps of 250 ms, so a 3 s wait adds 12 and a 1
  // s wait adds 4.
  std::atomic<int> wait_steps{0};
  // Guards printed and link_lines, which the callbacks fill during the run while the test thread
  // reads them.
  std::mutex printed_mutex;
  std::vector<std::string> printed;
  std::vector<std::string> link_lines;
  std::condition_variable link_changed;
  // Returns a copy, so the caller can look through it without holding the lock.
  std::vector<std::string> links() {
    std::lock_guard lock(printed_mutex);
    return link_lines;
  }
  // Waits until `line` was reported `count` times as a connection state.
  bool wait_link(const std::string& line, int count = 1) {
    // The condition is tested before the first wait, so a line that arrived earlier counts too.
    // The count covers the whole run: to see the same state reported again, ask for 2. After 20 s
    // the answer is false.
    std::unique_lock lock(printed_mutex);
    return link_changed.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::count(link_lines.begin(), link_lines.end(), line) >= count;
    });
  }
  LowestRandom lowest;
  ManualTime sign_in_time;  // the sign-in's clock where a test moves it
  TestClock clock;  // the listener's clock; start() counts its waits
  ListenerOptions options;
  std::thread loop;
  // Written by the loop's thread without a lock, so it may be read only after the join.
  Result<void> outcome;

  // Only prepares the run. The thread is launched by run(), which leaves a test room to store
  // tokens or replace a clock in between.
  void start(Value script) {
    fake = std::make_unique<TwitchFake>(script);
    ASSERT_TRUE(fake->ok());
    options.frames = &hub;
    // A test that wants its own sleep must set it after start(), which overwrites it here, and
    // must count the steps itself if it needs them.
    clock.sleep = [this](std::chrono::milliseconds) { ++wait_steps; };
    options.clock = &clock;
    options.random = &lowest;  // every back-off wait is the shortest its step allows
    // Joins the state's word and its text into one line such as "connected: ...", the form
    // wait_link() and links() work with.
    options.link = [this](LinkState state, const std::string& text) {
      std::lock_guard lock(printed_mutex);
      link_lines.push_back(std::string(link_state_word(state)) + ": " + text);
      link_changed.notify_all();
    };
    options.print_out = [this](std::string_view line) {
      std::lock_guard lock(printed_mutex);
      printed.emplace_back(line);
    };
  }
  void run(TwitchSession session = kSession) {
    // The session is copied into the thread because the parameter is gone as soon as run()
    // returns.
    loop = std::thread([this, session] {
      outcome = eventsub_loop(session, token_file_path(dir.path()), stop, reports.callback(), options);
    });
  }
  // The thread must be joined before the members it uses are destroyed, and destroying a thread
  // that is still joinable would end the program. Tests that joined it themselves are covered by
  // the check.
  void TearDown() override {
    stop.store(true);
    if (loop.joinable()) loop.join();
    // The sign-in is looked up by its path and shared with the loop, so it may still point at this
    // fixture's clock. The pointer is taken back before that clock is destroyed.
    twitch_sign_in(token_file_path(dir.path())).set_time(nullptr);
  }
  // The next alert the stand-in hub received.
  std::optional<Value> fired() {
    // An empty result means that no post came in time. A post to another path is noted as a
    // failure but still returned.
    auto r = hub.next_post();
    if (!r) return std::nullopt;
    EXPECT_EQ(r->path, "/fire") << "published as an alert";
    return json::json_from_text(r->body).value();
  }
  bool notify(const std::string& type, Value event, const std::string& id = "") {
    Value c{{"notify", {{"type", type}, {"event", std::move(event)}}}};
    if (!id.empty()) c["notify"]["id"] = id;
    return fake->command(c);
  }
  // Waits for two things, the power-up subscription and a stream state report, each at least
  // `sessions` times since the start, so a reconnect is awaited with 2. A stream.offline
  // notification adds the same line as the state report and would count here too.
  bool welcomed(int sessions = 1) {
    return reports.wait_line("subscribed channel.custom_power_up_redemption.add ok", sessions) &&
           reports.wait([&](const auto& lines) {
             return std::count(lines.begin(), lines.end(), "stream_offline") +
                        std::count_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.starts_with("stream_already_live"); }) >=
                    sessions;
           });
  }
};

using EventSubSession = EventSubFixture;

TEST_F(EventSubSession, WelcomeSubscribesTenTypesThenReportsTheStreamState) {
  start({{"access_tokens", {"tok"}},
         {"refuse_subscriptions", {"channel.cheer"}},
         {"live", {{"started_at", "2024-05-01T18:30:05Z"}, {"viewer_count", 3}}}});
  run();
  // The stream state is the last thing a welcome reports, so once it is there the lines before it
  // are complete and can be compared as a whole.
  ASSERT_TRUE(reports.wait([](const auto& l) {
    return std::find_if(l.begin(), l.end(), [](auto& s) { return s.starts_with("stream_already_live"); }) != l.end();
  }));
  std::vector<std::string> expected = {"status: websocket connected, waiting for welcome…",
                                       "status: session established — subscribing…"};
  // The refusal shows the HTTP status followed by the answer's body. The other types are still
  // subscribed, so one refusal does not end the welcome.
  for (auto& l : subscribed_lines("channel.cheer", R"(400: {"status":400,"message":"refused channel.cheer"})"))
    expected.push_back(l);
  expected.push_back("stream_already_live 2024-05-01T18:30:05Z");
  EXPECT_THAT(reports.lines(), ElementsAreArray(expected));

  // The subscription requests, in table order, each with the session's id and the broadcaster as condition.
  auto first = fake->request("/helix/eventsub/subscriptions");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["body"],
            R"({"condition":{"broadcaster_user_id":"141981764","moderator_user_id":"141981764"},)"
            R"("transport":{"method":"websocket","session_id":"session-0"},"type":"channel.follow","version":"2"})");
  EXPECT_EQ((*first)["headers"]["client-id"], "cid");
  EXPECT_EQ((*first)["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ((*first)["headers"]["content-type"], "application/json");
  // Starts at 1 because the request of row 0 was taken above. The refused type has its request in
  // the sequence as well.
  for (std::size_t i = 1; i < subscription_table().size(); ++i) {
    auto next = fake->request("/helix/eventsub/subscriptions");
    ASSERT_TRUE(next);
    auto body = json::json_from_text((*next)["body"].get<std::string>()).value();
    EXPECT_EQ(body["type"], subscription_table()[i].type);
    EXPECT_EQ(body["version"], subscription_table()[i].version);
  }
}

TEST_F(EventSubSession, NotificationsBecomeAlertsAndReports) {
  start(base_script());
  run();
  ASSERT_TRUE(welcomed());
  struct Case {
    std::string type;
    Value event;
    std::string fired;   // the /fire body, "" when nothing is posted
    std::string report;  // "" when nothing is reported
  };
  // Odd input falls back instead of dropping the alert: bits of 1.5 are no integer and become 0, a
  // missing sub count becomes 1, and an anonymous gifter's name is replaced. Only a gifted
  // channel.subscribe stays silent among the subscriptions. An event id is posted as eventId but
  // reported as _event_id inside the variables. Empty fields keep their separators, so an empty
  // raid reads "raid", three spaces and 0.
  const std::vector<Case> cases = {
      {"channel.follow", {{"user_name", "Ana"}, {"id", "f1"}},
       R"({"capability":"alert","event":"follow","eventId":"f1","source":"twitch","vars":{"name":"Ana"}})",
       R"(fire follow {"_event_id":"f1","name":"Ana"})"},
      {"channel.subscribe", {{"user_name", "Bo"}, {"tier", "2000"}, {"is_gift", false}},
       R"({"capability":"alert","event":"subscription","source":"twitch","vars":{"amount":1,"name":"Bo","tier":2}})",
       R"(fire subscription {"amount":1,"name":"Bo","tier":2})"},
      {"channel.subscribe", {{"user_name", "Gifted"}, {"is_gift", true}}, "", ""},
      {"channel.subscription.message", {{"user_name", "Cy"}, {"tier", "1000"}, {"message", {{"text", "hi"}}}},
       R"({"capability":"alert","event":"subscription","source":"twitch","vars":{"amount":1,"message":"hi","name":"Cy","tier":1}})",
       R"(fire subscription {"amount":1,"message":"hi","name":"Cy","tier":1})"},
      {"channel.subscription.gift", {{"user_name", "Di"}, {"is_anonymous", true}, {"tier", "3000"}},
       R"({"capability":"alert","event":"gift_sub","source":"twitch","vars":{"amount":1,"name":"Anonymous"}})",
       R"(fire gift_sub {"amount":1,"name":"Anonymous"})"},
      {"channel.cheer", {{"user_name", "Ed"}, {"bits", 250}, {"message", "Cheer250"}, {"is_anonymous", false}},
       R"({"capability":"alert","event":"bits","source":"twitch","vars":{"amount":250,"message":"Cheer250","name":"Ed"}})",
       R"(fire bits {"amount":250,"message":"Cheer250","name":"Ed"})"},
      {"channel.cheer", {{"user_name", "Fi"}, {"bits", 1.5}},
       R"({"capability":"alert","event":"bits","source":"twitch","vars":{"amount":0,"message":"","name":"Fi"}})",
       R"(fire bits {"amount":0,"message":"","name":"Fi"})"},
      {"channel.raid",
       {{"from_broadcaster_user_name", "Raider"}, {"from_broadcaster_user_login", "raider"}, {"viewers", 25}},
       R"({"capability":"alert","event":"raid","source":"twitch","vars":{"amount":25,"name":"Raider"}})",
       "raid Raider raider 25"},
      {"channel.raid", Value::object(),
       R"({"capability":"alert","event":"raid","source":"twitch","vars":{"amount":0,"name":""}})", "raid   0"},
      {"stream.online", {{"started_at", "2024-05-01T18:30:05Z"}}, "", "stream_online 2024-05-01T18:30:05Z"},
      {"stream.offline", Value::object(), "", "stream_offline"},
      {"channel.channel_points_custom_reward_redemption.add",
       {{"reward", {{"title", "Hydrate"}}}, {"user_name", "Gus"}, {"user_input", "now"}}, "",
       "redemption Hydrate Gus now"},
      {"channel.custom_power_up_redemption.add",
       {{"user_login", "hana"}, {"message", {{"text", "read me"}}}, {"power_up", {{"title", "Speak"}, {"bits", 100}}},
        {"reward_id", "r9"}},
       "", "power_up hana|read me|Speak|r9|100"},
      {"channel.custom_power_up_redemption.add", Value::object(), "", "power_up ||||0"},
      {"channel.ban", {{"user_name", "x"}}, "", ""},
  };
  for (const auto& c : cases) {
    const auto before = reports.lines().size();
    ASSERT_TRUE(notify(c.type, c.event)) << c.type;
    // A marker after each case: everything of the case has been reported before it.
    ASSERT_TRUE(notify("channel.channel_points_custom_reward_redemption.add", {{"reward", {{"title", "marker"}}}}));
    // The size is checked as well because the previous case's marker is still the last line until
    // something new arrives. Without it the wait could end before this case was handled.
    ASSERT_TRUE(reports.wait([&](const auto& l) { return l.size() > before && l.back() == "redemption marker  "; }));
    auto lines = reports.lines();
    // Cuts out the lines that belong to this case: from the count taken before it up to, but not
    // including, the marker.
    std::vector<std::string> got(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end() - 1);
    if (c.report.empty())
      EXPECT_TRUE(got.empty()) << c.type << ": " << (got.empty() ? "" : got[0]);
    else
      EXPECT_THAT(got, ElementsAreArray({c.report})) << c.type;
    if (!c.fired.empty()) {
      auto body = fired();
      ASSERT_TRUE(body) << c.type;
      EXPECT_EQ(json::write_json_compact(*body), c.fired) << c.type;
    }
  }
  // Covers the cases with an empty fired text: had one of them posted, the post would be left over
  // here or taken by a later case.
  EXPECT_EQ(hub.untaken(), 0u) << "nothing else was published";
  std::lock_guard lock(printed_mutex);
  // The two cheer cases each print one line, the one with the unusable bits value included.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), "  → fired bits\n"), 2);
}

TEST_F(EventSubSession, ARedeliveredMessageFiresOnce) {
  start(base_script());
  run();
  ASSERT_TRUE(welcomed());
  ASSERT_TRUE(notify("channel.follow", {{"user_name", "Ana"}}, "same-id"));
  ASSERT_TRUE(notify("channel.follow", {{"user_name", "Ana"}}, "same-id"));
  // A different id makes this one new. It also serves as the marker: once it is reported, both
  // earlier messages have been dealt with.
  ASSERT_TRUE(notify("channel.follow", {{"user_name", "Bo"}}, "other-id"));
  ASSERT_TRUE(reports.wait_line(R"(fire follow {"name":"Bo"})"));
  auto lines = reports.lines();
  // The repeat is recognised by its message id and is neither reported nor posted again, so the
  // hub gets two posts for three messages.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), R"(fire follow {"name":"Ana"})"), 1);
  ASSERT_TRUE(fired());
  ASSERT_TRUE(fired());
  EXPECT_FALSE(hub.next_post(std::chrono::milliseconds(300)));
}

// Twitch hands a session over: the old connection stays open until the new one has its welcome (then Twitch closes
// it), the subscriptions move along, and what arrives on either connection meanwhile fires once.
TEST_F(EventSubSession, ReconnectHandsTheSessionOverWithoutLosingOrRepeatingAlerts) {
  start(base_script());
  run();
  ASSERT_TRUE(welcomed());
  // With the welcome held back, the new connection is open but not yet in charge, which gives the
  // test time to send on the old one.
  ASSERT_TRUE(fake->command({{"reconnect", {{"hold_welcome", true}}}}));
  auto second = fake->peer().wait_for([](const Value& e) { return e.value("event", "") == "connection" && e["conn"] == 1; });
  ASSERT_TRUE(second) << "the reconnect address is taken while the old connection is open";
  EXPECT_EQ((*second)["path"], "/ws?reconnect=1");
  // The new connection keeps the session's id, which is why nothing has to be subscribed again.
  EXPECT_EQ((*second)["session"], "session-0");

  // Sends a follow on a chosen connection: 0 is the old one and 1 the new one.
  auto follow_on = [&](int conn, const std::string& name, const std::string& id) {
    return fake->command({{"notify", {{"type", "channel.follow"}, {"event", {{"user_name", name}}}, {"id", id}}},
                          {"conn", conn}});
  };
  ASSERT_TRUE(follow_on(0, "Before", "m-before"));
  ASSERT_TRUE(reports.wait_line(R"(fire follow {"name":"Before"})")) << "the old connection still delivers";
  // Releases the welcome. Only after it may the old connection go, so the close event for
  // connection 0 is awaited below before the test sends on connection 1.
  ASSERT_TRUE(fake->command({{"welcome", true}}));
  ASSERT_TRUE(reports.wait_line("status: session moved — subscriptions kept"));
  ASSERT_TRUE(fake->peer().wait_for([](const Value& e) { return e.value("event", "") == "ws_close" && e["conn"] == 0; }));
  // The same message id as on the old connection. The ids already seen must outlive the hand-over,
  // or this follow would fire twice.
  ASSERT_TRUE(follow_on(1, "Before", "m-before"));
  ASSERT_TRUE(follow_on(1, "After", "m-after"));
  ASSERT_TRUE(reports.wait_line(R"(fire follow {"name":"After"})"));

  ASSERT_TRUE(fake->command({{"keepalive", true}})) << "every request before it has been reported";
  const auto lines = reports.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), R"(fire follow {"name":"Before"})"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "status: reconnecting to new session…"), 1);
  // The old connection's end belongs to the hand-over and must not be taken for a lost session,
  // which would start a wait and a second round of subscriptions.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "status: connection closed, reconnecting in 3s…"), 0);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("subscribed "); }),
            10)
      << "the subscriptions moved with the session";
  const auto requests = fake->unclaimed_requests();
  // Ten requests in all, the ones from the first welcome.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /helix/eventsub/subscriptions"), 10);
  EXPECT_EQ(wait_steps.load(), 0) << "a hand-over waits for nothing";
}

TEST_F(EventSubSession, ClosedBrokenAndIgnoredMessages) {
  start(base_script());
  run();
  ASSERT_TRUE(welcomed());
  ASSERT_TRUE(fake->command({{"raw", R"({"metadata":{"message_type":"mystery"}})"}}));
  ASSERT_TRUE(reports.wait_line("status: ignored message: mystery"));
  // A message without a type is treated like one of unknown type: it is reported with an empty
  // name and the session goes on.
  ASSERT_TRUE(fake->command({{"raw", R"({"metadata":{}})"}}));
  ASSERT_TRUE(reports.wait_line("status: ignored message: "));
  ASSERT_TRUE(fake->command({{"keepalive", true}}));

  ASSERT_TRUE(fake->command({{"close", 4003}}));
  ASSERT_TRUE(reports.wait_line("status: connection closed, reconnecting in 3s…"));
  ASSERT_TRUE(welcomed(2));
  // A closed connection is followed by a fixed 3 s wait, 12 steps of 250 ms.
  EXPECT_EQ(wait_steps.load(), 12);

  // Text that is not JSON is an error of the session, unlike the unknown messages above: the
  // connection is given up and rebuilt after a back-off.
  ASSERT_TRUE(fake->command({{"raw", "not json"}}));
  ASSERT_TRUE(reports.wait([](const auto& l) {
    return std::any_of(l.begin(), l.end(), [](const std::string& s) {
      return s.starts_with("error: eventsub error: ") && s.ends_with(" — retrying in 1s");
    });
  }));
  ASSERT_TRUE(welcomed(3));
  EXPECT_EQ(wait_steps.load(), 12 + 4) << "the back-off's first wait: half of 2 s at the lowest draw";
}

// Twitch answers a subscription 503 or 429 in an outage or a burst; a token from before a scope was added is
// answered 403. The first are asked again after the back-off, the card says what is missing and why.
TEST_F(EventSubSession, SubscriptionsThatFailByThemselvesAreAskedAgainAndTheCardSaysWhatIsMissing) {
  // channel.cheer fails twice and then succeeds. channel.follow is refused for good because its
  // scope is not in the list, so two of the ten types are missing at first and the card says 8.
  start({{"access_tokens", {"tok"}},
         {"subscription_failures", {{"channel.cheer", {503, 502}}}},
         {"scopes", {"channel:read:subscriptions", "bits:read", "channel:read:redemptions"}}});
  std::atomic<std::int64_t> ahead_ms{0};
  clock.steady = [&] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead_ms.load()); };
  run();
  const std::string follow = "channel.follow (the sign-in lacks the scope moderator:read:followers: sign in again)";
  ASSERT_TRUE(wait_link("connected: connected — 8 subscriptions enabled, keepalive every 10s — not subscribed: " +
                        follow + "; channel.cheer (Twitch answered 503, asking again)"));
  ahead_ms += 1000;  // the back-off's first wait at the lowest draw
  ASSERT_TRUE(wait_link("connected: connected — 8 subscriptions enabled, keepalive every 10s — not subscribed: " +
                        follow + "; channel.cheer (Twitch answered 502, asking again)"));
  // Moves the clock through the second wait, after which the third request for channel.cheer is
  // accepted.
  ahead_ms += 2000;
  // With channel.cheer in place nine types are enabled. The missing scope is still named, since
  // asking again cannot mend it.
  const std::string nine = "connected: connected — 9 subscriptions enabled, keepalive every 10s — not subscribed: " + follow;
  ASSERT_TRUE(wait_link(nine));
  const auto lines = reports.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "subscribed channel.cheer ok"), 1);

  // A retired version: Twitch revokes it and the type is subscribed again on the same session.
  ASSERT_TRUE(fake->command({{"revoke", {{"type", "channel.raid"}, {"status", "version_removed"}}}}));
  ASSERT_TRUE(reports.wait_line("subscribed channel.raid ok", 2));
  // The card has the same text as before the revocation, so a second report of it is what shows
  // that channel.raid is back.
  ASSERT_TRUE(wait_link(nine, 2));
  // Any other revocation stays off, and the card says so.
  ASSERT_TRUE(fake->command({{"revoke", {{"type", "stream.online"}, {"status", "moderator_removed"}}}}));
  EXPECT_TRUE(wait_link("connected: connected — 8 subscriptions enabled, keepalive every 10s — not subscribed: " +
                        follow + "; stream.online (revoked by Twitch (moderator_removed))"));
}

// A token from before glowcast asked for a scope: Twitch's validate answer lists what was granted, and the card
// names what is missing and how to mend it.
TEST_F(EventSubSession, TheCardNamesTheScopesTheSignInLacks) {
  start({{"access_tokens", {"tok"}}, {"refresh_tokens", {"r0"}},
         {"scopes", {"moderator:read:followers", "channel:read:subscriptions", "chat:read", "chat:edit",
                     "channel:read:redemptions", "channel:manage:broadcast", "clips:edit",
                     "moderator:manage:banned_users", "moderator:manage:chat_messages",
                     "moderator:manage:chat_settings"}}});
  ASSERT_TRUE(save_twitch_tokens(token_file_path(dir.path()), {"tok", "r0"}));
  // The check runs before the loop so that the granted scopes are already known to the shared
  // sign-in when the card is written.
  ASSERT_EQ(twitch_sign_in(token_file_path(dir.path())).check_now("cid").outcome, CheckOutcome::valid);
  run();
  // bits:read appears twice for two reasons: as the cause of the missing channel.cheer and as a
  // lack of the sign-in as a whole.
  EXPECT_TRUE(wait_link("connected: connected — 9 subscriptions enabled, keepalive every 10s — not subscribed: "
                        "channel.cheer (the sign-in lacks the scope bits:read: sign in again) — the Twitch sign-in "
                        "lacks bits:read: press Connect to sign in again"));
}

TEST_F(EventSubSession, RevocationsAndTheRenewalOfTheToken) {
  start({{"access_tokens", {"tok"}}, {"refresh_tokens", {"r0"}}});
  ASSERT_TRUE(save_twitch_tokens(token_file_path(dir.path()), {"tok", "r0"}));
  run();
  ASSERT_TRUE(welcomed());
  // Losing one subscription is only reported. The session stays up, and the next commands still
  // reach it.
  ASSERT_TRUE(fake->command({{"revoke", {{"type", "channel.cheer"}, {"status", "moderator_removed"}}}}));
  ASSERT_TRUE(reports.wait_line("error: subscription revoked: channel.cheer (moderator_removed)"));

  // The token is expired before the revocation is sent, because the revocation is what makes the
  // listener renew it.
  ASSERT_TRUE(fake->command({{"expire", true}}));
  ASSERT_TRUE(fake->command({{"revoke", {{"type", "channel.follow"}, {"status", "authorization_revoked"}}}}));
  ASSERT_TRUE(reports.wait_line("status: Twitch token refreshed — reconnecting"));
  ASSERT_TRUE(welcomed(2));
  auto lines = reports.lines();
  auto at = std::find(lines.begin(), lines.end(), "error: Twitch authorization revoked (channel.follow) — refreshing token");
  ASSERT_NE(at, lines.end());
  // The two lines must be neighbours: the renewal starts directly after the revocation is
  // reported.
  EXPECT_EQ(*(at + 1), "status: Twitch token expired — refreshing…");
  EXPECT_EQ(wait_steps.load(), 4);
  // The new session's subscriptions carry the renewed token.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(fake->request("/helix/eventsub/subscriptions"));
  // The loop above took the ten requests of the first session, so this one is the first of the new
  // session.
  auto renewed = fake->request("/helix/eventsub/subscriptions");
  ASSERT_TRUE(renewed);
  EXPECT_EQ((*renewed)["headers"]["authorization"], "Bearer access-1");

  // A renewal that fails ends the run with the re-authorization signal.
  ASSERT_TRUE(fake->command({{"expire", true}}));
  // Without the token file there is no refresh token to renew with, so waiting could not help and
  // the loop gives up.
  ASSERT_TRUE(remove_twitch_tokens(token_file_path(dir.path())));
  ASSERT_TRUE(fake->command({{"revoke", {{"type", "channel.follow"}, {"status", "user_removed"}}}}));
  // The stop flag is not set, so the join returns only if the loop ends by itself.
  loop.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "REAUTH: Twitch login expired: not connected to Twitch");
  EXPECT_EQ(outcome.error().kind, ErrorKind::sign_in_refused);
}

// A half-open connection sends nothing: the silence beyond the keepalive time ends the session.
TEST_F(EventSubSession, SilenceBeyondTheKeepaliveIsABrokenConnection) {
  start({{"access_tokens", {"tok"}}, {"keepalive_seconds", 2}});
  std::atomic<std::int64_t> offset_s{0};
  clock.steady = [&] { return std::chrono::steady_clock::time_point(std::chrono::seconds(1000 + offset_s.load())); };
  run();
  ASSERT_TRUE(welcomed());
  offset_s = 7;  // 2 s keepalive + 5 s margin: still within
  // This message arrives at 7 s and starts the silence anew, so the next limit is counted from
  // here.
  ASSERT_TRUE(notify("channel.follow", {{"user_name", "Ana"}}));
  ASSERT_TRUE(reports.wait_line(R"(fire follow {"name":"Ana"})"));
  offset_s = 15;  // 8 s after the last message
  // From 7 to 15 are 8 s, more than the allowed 2 + 5. The retry after 1 s is the same first
  // back-off wait as for other session errors.
  ASSERT_TRUE(reports.wait_line("error: eventsub error: no message from Twitch for 8 s — retrying in 1s"));
  ASSERT_TRUE(welcomed(2));
}

// A subscription refused with 401 renews the shared sign-in once and is asked again with the new token; the rest
// of the welcome's subscriptions carry it too.
TEST_F(EventSubSession, ASubscriptionRefusedWith401RenewsOnceAndRetries) {
  start({{"access_tokens", {"tok"}}, {"refresh_tokens", {"r0"}}});
  ASSERT_TRUE(save_twitch_tokens(token_file_path(dir.path()), {"tok", "r0"}));
  run();
  ASSERT_TRUE(welcomed());
  // Takes the first session's requests out of the record so that the next one found belongs to the
  // second session.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(fake->request("/helix/eventsub/subscriptions"));
  ASSERT_TRUE(fake->command({{"expire", true}}));
  // The close forces a new session while the loop still holds the expired token, so its first
  // subscription is the one refused.
  ASSERT_TRUE(fake->command({{"close", 4003}}));
  ASSERT_TRUE(welcomed(2));
  auto refused = fake->request("/helix/eventsub/subscriptions");
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["headers"]["authorization"], "Bearer tok");
  ASSERT_TRUE(fake->request("/oauth2/token"));
  // Ten requests with the new token: the repeat of the refused one and the nine after it.
  for (int i = 0; i < 10; ++i) {
    auto again = fake->request("/helix/eventsub/subscriptions");
    ASSERT_TRUE(again) << i;
    EXPECT_EQ((*again)["headers"]["authorization"], "Bearer access-1") << i;
  }
  const auto lines = reports.lines();
  // One line for each of the two sessions; the 401 in between was mended before the result was
  // reported.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "subscribed channel.follow ok"), 2) << "no refusal was reported";
  // The renewal replaces both tokens in the file. Keeping the old refresh token would leave the
  // next renewal with a spent one.
  EXPECT_EQ(load_twitch_tokens(token_file_path(dir.path())), (Tokens{"access-1", "refresh-1"}));
}

// The token's expiry comes while the socket is live: the sign-in is renewed on the listener's own passes and the
// socket, whose subscriptions do not need the token, stays up and keeps delivering.
TEST_F(EventSubSession, AnExpiringTokenIsRenewedWithoutDroppingALiveSocket) {
  // Keepalives every 200 ms of real time keep the socket live while only the sign-in's clock is
  // moved.
  start({{"access_tokens", {"tok"}}, {"refresh_tokens", {"r0"}}, {"keepalive_every_ms", 200}});
  ASSERT_TRUE(save_twitch_tokens(token_file_path(dir.path()), {"tok", "r0"}));
  twitch_sign_in(token_file_path(dir.path())).set_time(&sign_in_time);
  run();
  ASSERT_TRUE(welcomed());
  sign_in_time.advance(std::chrono::seconds(5000));  // past the lifetime the validate answer gave
  ASSERT_TRUE(fake->request("/oauth2/token"));
  ASSERT_TRUE(notify("channel.follow", {{"user_name", "Ana"}}));
  ASSERT_TRUE(reports.wait_line(R"(fire follow {"name":"Ana"})"));
  EXPECT_EQ(load_twitch_tokens(token_file_path(dir.path()))->access_token, "access-1");
  const auto lines = reports.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "status: websocket connected, waiting for welcome…"), 1)
      << "one connection all along";
  // A single state line means that the card never showed a reconnect during the renewal.
  EXPECT_EQ(links(), (std::vector<std::string>{"connected: connected — 10 subscriptions enabled, keepalive every 10s"}));
}

// Outages of the token host while the token must be renewed are waited out with the back-off; the listener never
// ends, and "sign in again" is never said.
TEST_F(EventSubSession, AnOutageOfTheTokenHostIsWaitedOut) {
  start({{"access_tokens", {"tok"}}, {"refresh_tokens", {"r0"}}});
  ASSERT_TRUE(save_twitch_tokens(token_file_path(dir.path()), {"tok", "r0"}));
  // The listener's waits move the sign-in's clock: each back-off wait runs out exactly.
  twitch_sign_in(token_file_path(dir.path())).set_time(&sign_in_time);
  // Set after start(), which installs its own sleep. Without the advance the sign-in's waiting
  // time would never pass, because the listener's sleeps return at once.
  clock.sleep = [&](std::chrono::milliseconds d) {
    ++wait_steps;
    sign_in_time.advance(d);
  };
  run();
  ASSERT_TRUE(welcomed());
  ASSERT_TRUE(fake->command({{"expire", true}}));
  // Set before the revocation so that the first three renewal attempts meet the outage.
  ASSERT_TRUE(fake->command({{"outage", 3}}));
  ASSERT_TRUE(fake->command({{"revoke", {{"type", "channel.follow"}, {"status", "authorization_revoked"}}}}));
  ASSERT_TRUE(reports.wait_line("status: Twitch token refreshed — reconnecting"));
  ASSERT_TRUE(welcomed(2));
  ASSERT_TRUE(wait_link("connected: connected — 10 subscriptions enabled, keepalive every 10s", 2));
  const auto lines = reports.lines();
  // One error line for each failed attempt; the fourth attempt gets through.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.starts_with("error: Twitch token not renewed yet: ") && l.find("status code 503") != std::string::npos;
            }),
            3);
  const auto states = links();
  EXPECT_EQ(std::count_if(states.begin(), states.end(), [](const std::string& l) { return l.starts_with("sign in again"); }), 0);
  EXPECT_EQ(states.back(), "connected: connected — 10 subscriptions enabled, keepalive every 10s");
  EXPECT_TRUE(loop.joinable());
}

// After a suspend the socket must show a message within its keepalive window: a live one is kept, a dead one is
// rebuilt at once.
TEST_F(EventSubSession, ASuspendChecksTheSocketAndRebuildsOnlyADeadOne) {
  start(base_script());
  std::atomic<std::int64_t> mono_s{1000}, slept_s{0};
  clock.steady = [&] { return std::chrono::steady_clock::time_point(std::chrono::seconds(mono_s.load())); };
  clock.wall = [&] { return (mono_s.load() + slept_s.load()) * 1000; };
  run();
  ASSERT_TRUE(welcomed());
  // Only the wall clock jumps, by 1800 s, while the steady clock stands still. The gap between the
  // two is what shows a suspend.
  slept_s += 1800;
  ASSERT_TRUE(reports.wait_line("status: woke from sleep — checking the Twitch connection…"));
  // Any message proves that the socket survived, so the card returns to "connected" without a new
  // connection.
  ASSERT_TRUE(fake->command({{"keepalive", true}}));
  ASSERT_TRUE(wait_link("connected: connected — 10 subscriptions enabled, keepalive every 10s", 2));
  EXPECT_EQ(links()[1], "reconnecting: checking the connection after sleep");

  // From here the fake sends nothing, like a connection that died during the sleep.
  ASSERT_TRUE(fake->command({{"stall", true}}));
  slept_s += 1800;
  ASSERT_TRUE(reports.wait_line("status: woke from sleep — checking the Twitch connection…", 2));
  mono_s += 16;  // past the 10 s keepalive and the 5 s margin
  ASSERT_TRUE(welcomed(2)) << ::testing::PrintToString(reports.lines());
  const auto lines = reports.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "status: websocket connected, waiting for welcome…"), 2)
      << "the live socket was kept, the dead one replaced";
  // The third time: after the first welcome, after the first wake-up and after the rebuild.
  EXPECT_TRUE(wait_link("connected: connected — 10 subscriptions enabled, keepalive every 10s", 3));
}

TEST_F(EventSubSession, StopEndsTheRunWithNothing) {
  start(base_script());
  run();
  ASSERT_TRUE(welcomed());
  stop.store(true);
  loop.join();
  // Being asked to stop is a normal end and gives a success, in contrast to the renewal that
  // failed for good.
  EXPECT_TRUE(outcome.has_value());
}

TEST(EventSubAlerts, AnAlertMovesItsEventIdAndReachesTheHubWithAnId) {
  HubAlert alert{"follow", Value{{"_event_id", "e1"}, {"name", "Ana"}}};
  EXPECT_EQ(json::write_json_compact(alert_payload(alert)),
            R"({"capability":"alert","event":"follow","eventId":"e1","source":"twitch","vars":{"name":"Ana"}})");
  // An id that is not text is dropped: it becomes no eventId and does not stay among the variables
  // either.
  HubAlert odd{"bits", Value{{"_event_id", 5}, {"name", "x"}}};
  EXPECT_EQ(json::write_json_compact(alert_payload(odd)),
            R"({"capability":"alert","event":"bits","source":"twitch","vars":{"name":"x"}})");

  // On the program's kind of sink, a hub: the alert is remembered for replay and goes out with an event id.
  const ManualClock clock(1);
  server::Hub hub(server::HubOptions{&clock, [](std::string_view) {}, nullptr});
  // The client is registered before the alert is fired, so the alert goes straight into its queue.
  auto overlay = hub.register_client();
  std::vector<std::string> out;
  ListenerOptions o;
  o.frames = &hub;
  o.print_out = [&](std::string_view l) { out.emplace_back(l); };
  fire_event(alert, o);
  const std::string text = json::write_json_compact(alert_payload(alert));
  EXPECT_EQ(out, std::vector<std::string>{"  → fired follow\n"});
  EXPECT_EQ(hub.last_fired_alert(), text);
  std::vector<server::EventLine> lines;
  // The wait can be zero because fire_event has queued the line by the time it returns.
  ASSERT_EQ(overlay.queue->take_all(lines, std::chrono::milliseconds(0)), server::SseClientQueue::Wait::items);
  ASSERT_EQ(lines.size(), 1u);
  // The id is the hub's run id and a counter that is 1 for the first event. The empty line at the
  // end closes the event, as server-sent events require.
  EXPECT_EQ(*lines[0], "id: " + hub.run_id() + "-1\ndata: " + text + "\n\n");
}

TEST(EventSubAlerts, TierAndDefaults) {
  struct Case {
    Value tier;
    int expect;
  };
  // Only the texts "2000" and "3000" raise the tier. An unknown text, a number such as 2000 and a
  // missing tier all give 1.
  for (const auto& c : std::vector<Case>{{"3000", 3}, {"2000", 2}, {"1000", 1}, {"9000", 1}, {2000, 1}, {Value(), 1}}) {
    Value event{{"user_name", "x"}};
    // A null in the table stands for an event without the field, so it is not added.
    if (!c.tier.is_null()) event["tier"] = c.tier;
    auto alert = event_to_hub("channel.subscribe", event);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->vars["tier"], c.expect) << c.tier.dump();
  }
  auto resub = event_to_hub("channel.subscription.message", {{"cumulative_months", -2}});
  EXPECT_EQ(resub->vars["amount"], -2) << "negative integers pass through";
  // The number is 2^64 - 1, which JSON can hold as an unsigned value but a signed 64-bit amount
  // cannot.
  auto gift = event_to_hub("channel.subscription.gift", {{"total", 18446744073709551615ULL}});
  EXPECT_EQ(gift->vars["amount"], 1) << "too large for 64 signed bits: the default";
}

}  // namespace
}  // namespace gc::listener
