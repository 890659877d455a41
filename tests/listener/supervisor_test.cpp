/*
 * Tests the loop that keeps the Twitch listener running, and the function that starts it. The
 * fixture swaps the run, the pause, the dashboard, the crash log and the notification for lambdas
 * that record into its members, so a test scripts run results and then reads what was reported. A
 * failed or throwing run leads to a pause and another run; a normal end, a stop or a refused
 * sign-in leads to a final stopped event. One test uses the supervisor's own run against a fake
 * Twitch.
 */
#include "listener/supervisor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <future>

#include "app/data_root.hpp"
#include "common/temp_dir.hpp"
#include "common/piece_state.hpp"
#include "listener/listener_state.hpp"
#include "listener/twitch_fake.hpp"

namespace gc::listener {
namespace {

using json::Value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The supervisor with scripted runs: each run gives the next result; pauses are counted in 1-second steps.
struct Supervisor : ::testing::Test {
  // Each scripted run takes one entry from the front, so a test must queue enough of them: front()
  // on an empty deque is undefined.
  std::deque<Result<void>> results;
  std::vector<std::string> dashboard, crash, notices;
  std::vector<int> pauses;  // seconds slept between runs
  int runs = 0;
  // The lambdas capture this, so a config must not outlive the fixture. The running flag is taken
  // here because the fixture's tests call twitch_listener_supervisor directly, without
  // start_twitch.
  SupervisorConfig config() {
    SupervisorConfig c;
    c.client_id = "cid";
    (void)c.running.try_start();
    c.emit_listener = [this](const Value& v) { dashboard.push_back(json::write_json_compact(v)); };
    c.crash_log = [this](std::string_view source, std::string_view msg) {
      crash.push_back(std::string(source) + ": " + std::string(msg));
    };
    c.notify = [this](std::string_view t, std::string_view b) { notices.push_back(std::string(t) + " / " + std::string(b)); };
    // Adds a second to the entry the latest run pushed. A test that replaces run must push its own
    // 0, or back() would read an empty vector.
    c.sleep_second = [this] { ++pauses.back(); };
    c.run = [this](const SupervisorConfig&) {
      ++runs;
      pauses.push_back(0);
      Result<void> r = results.front();
      results.pop_front();
      return r;
    };
    return c;
  }
};

TEST_F(Supervisor, RetriesWithAGrowingPauseUntilARunEndsNormally) {
  for (int i = 0; i < 6; ++i) results.push_back(fail("eventsub down"));
  results.push_back({});
  auto c = config();
  // Copied before the config is moved away; the copy shares its state with the supervisor's flag,
  // so it shows the release at the end.
  auto running = c.running;
  twitch_listener_supervisor(std::move(c));
  EXPECT_EQ(runs, 7);
  pauses.pop_back();  // after the last run nothing is slept
  // The pause doubles from 5 to 40 seconds; the next doubling would give 80, so it is held at 60
  // from the fifth failure on.
  EXPECT_THAT(pauses, ElementsAre(5, 10, 20, 40, 60, 60));
  EXPECT_EQ(dashboard.front(), R"({"kind":"status","text":"listener dropped: eventsub down - reconnecting in 5s"})");
  EXPECT_EQ(dashboard[4], R"({"kind":"status","text":"listener dropped: eventsub down - reconnecting in 60s"})");
  EXPECT_EQ(dashboard.back(), R"({"kind":"stopped"})");
  EXPECT_EQ(crash.size(), 6u);
  EXPECT_EQ(crash[0], "listener: eventsub down");
  EXPECT_FALSE(running.is_running());
  EXPECT_TRUE(notices.empty());
}

// The kind decides, never the text: a text that reads like a refusal is retried like any other failure.
TEST_F(Supervisor, ExpiredSignInEndsWithReauthAndANotification) {
  struct Case {
    Error error;
    bool reauth;
  };
  // The first and third cases carry the same text and differ only in the kind, so a supervisor
  // that searched the message would fail one of them.
  const std::vector<Case> cases = {
      {Error(ErrorKind::sign_in_refused, "REAUTH: Twitch login expired: x"), true},
      {Error(ErrorKind::sign_in_refused, "authorization failed: {\"message\":\"access_denied\"}"), true},
      {Error("REAUTH: Twitch login expired: x"), false},
      {Error("oops ACCESS_denied"), false},
      {Error(ErrorKind::offline, "authorization cancelled"), false},
  };
  for (const auto& c : cases) {
    dashboard.clear();
    notices.clear();
    // The second result is a normal end, taken only if the first failure is retried. A result left
    // over by a refused sign-in is dropped by the next assignment.
    results = {std::unexpected(c.error), {}};
    runs = 0;
    pauses.clear();
    twitch_listener_supervisor(config());
    EXPECT_EQ(runs, c.reauth ? 1 : 2) << c.error.message;
    if (c.reauth) {
      EXPECT_THAT(dashboard, ElementsAre(json::write_json_compact(
                                             Value{{"kind", "reauth_required"}, {"text", c.error.message}}),
                                         R"({"kind":"stopped"})"))
          << c.error.message;
      EXPECT_THAT(notices, ElementsAre("glowcast - Twitch login expired / Your alerts stopped. Open glowcast and "
                                       "click Reconnect Twitch."));
    } else {
      EXPECT_TRUE(notices.empty()) << c.error.message;
    }
  }
}

// Twitch answers the polls of a device code whose 30 minutes are up with "invalid device code": the sign-in ends
// there and says so, instead of a new code and a new browser tab every minute with nobody at the machine.
TEST_F(Supervisor, AnExpiredDeviceCodeEndsTheSignInWithoutANewTab) {
  TwitchFake fake(Value{{"device", {{"interval", 1}, {"polls", {"pending", "invalid"}}}}});
  ASSERT_TRUE(fake.ok());
  test::TempDir dir{"gc-supervisor"};
  SupervisorConfig c = config();
  // Without a scripted run the supervisor uses its own, so the sign-in really goes to the fake.
  c.run = nullptr;
  c.callback = [](const ListenerEvent&) {};
  c.token_path = token_file_path(dir.path());
  int opened = 0;
  c.listener.sign_in.sleep = [](std::chrono::seconds, const app::Flag&) {};
  c.listener.sign_in.open_url = [&](const std::string&) { ++opened; };
  twitch_listener_supervisor(std::move(c));
  EXPECT_EQ(opened, 1);
  EXPECT_THAT(dashboard, ElementsAre(json::write_json_compact(Value{{"kind", "reauth_required"},
                                                                    {"text", kDeviceCodeExpiredText}}),
                                     R"({"kind":"stopped"})"));
  ASSERT_TRUE(fake.request("/oauth2/device"));
  // The first device request was claimed just above, so only a second one could end this wait
  // before its 200 ms are up.
  EXPECT_FALSE(fake.peer().wait_for([](const Value& e) { return e.value("path", "") == "/oauth2/device"; },
                                    std::chrono::milliseconds(200)))
      << "no second code was asked for";
}

TEST_F(Supervisor, StopDuringAPauseEndsItAtOnce) {
  results = {fail("down"), {}};
  auto c = config();
  auto stop = c.stop;
  c.sleep_second = [&] {
    ++pauses.back();
    // The first pause would last 5 seconds. Raising the flag in its second step must end it there
    // and keep the queued second result from being used.
    if (pauses.back() == 2) stop.store(true);
  };
  twitch_listener_supervisor(std::move(c));
  EXPECT_EQ(runs, 1);
  EXPECT_THAT(pauses, ElementsAre(2));
  EXPECT_EQ(dashboard.back(), R"({"kind":"stopped"})");
}

TEST_F(Supervisor, APanickingRunIsRetriedAndTheFlagIsClearedAtTheEnd) {
  auto c = config();
  auto running = c.running;
  c.run = [this](const SupervisorConfig&) -> Result<void> {
    pauses.push_back(0);
    // The supervisor must catch the exception and go on. What it logs is a fixed text, without the
    // exception's own message.
    if (++runs == 1) throw std::runtime_error("boom");
    return {};
  };
  twitch_listener_supervisor(std::move(c));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(crash.at(0), "listener: listener panicked");
  EXPECT_FALSE(running.is_running());
}

// A dashboard opened mid-stream reads the kept report: the listener's last one, the restart of a failed run, and
// nothing once the thread has ended.
TEST_F(Supervisor, KeepsTheLastConnectionReportWhileItRuns) {
  auto last = std::make_shared<app::Locked<Value>>();
  std::vector<std::string> kept;
  auto c = config();
  c.last_link = last;
  c.run = [&](const SupervisorConfig& run) -> Result<void> {
    pauses.push_back(0);
    kept.push_back(json::write_json_compact(last->copy()));
    if (++runs == 1) {
      // The test sets no link itself: it calls the one in the config handed to the run, and one
      // call reaches both the kept report and the dashboard.
      run.listener.link(LinkState::connected, "connected");
      kept.push_back(json::write_json_compact(last->copy()));
      return fail("eventsub down");
    }
    run.listener.link(LinkState::reconnecting, "connection lost: reset");
    run.listener.link(LinkState::connected, "connected again");
    kept.push_back(json::write_json_compact(last->copy()));
    return {};
  };
  twitch_listener_supervisor(std::move(c));
  EXPECT_THAT(kept, ElementsAre("null", R"({"kind":"connection","state":"connected","text":"connected"})",
                                R"({"kind":"connection","state":"reconnecting","text":"listener dropped: eventsub down - reconnecting in 5s"})",
                                R"({"kind":"connection","state":"connected","text":"connected again"})"));
  EXPECT_EQ(json::write_json_compact(last->copy()), "null");
  // The drop goes to the live dashboard as a status line but is kept as a connection report in
  // state reconnecting, with the same text.
  EXPECT_THAT(dashboard, ElementsAre(R"({"kind":"connection","state":"connected","text":"connected"})",
                                     R"({"kind":"status","text":"listener dropped: eventsub down - reconnecting in 5s"})",
                                     R"({"kind":"connection","state":"reconnecting","text":"connection lost: reset"})",
                                     R"({"kind":"connection","state":"connected","text":"connected again"})",
                                     R"({"kind":"stopped"})"));
}

TEST(StartTwitch, ChecksInOrderAndRefusesASecondStart) {
  test::TempDir dir("gc-start-twitch");
  gc::testing::PieceState<ListenerState> state(app::AppPaths{dir.path(), dir / "tts.py", dir / "tiktok.py"}, dir / "voices");
  std::promise<void> release;
  // A shared_future can be copied into the run lambda. The run waits on it, so the listener counts
  // as running until the test releases it.
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::string> started_with;
  auto make = [&](std::string id) {
    SupervisorConfig c;
    c.run = [released](const SupervisorConfig&) -> Result<void> {
      released.wait();
      return {};
    };
    // A promise can be set only once, so a second call of make would throw: refused starts must
    // return before they build a config.
    started_with.set_value(id);
    return c;
  };
  auto blank = start_twitch(state, "   ", make);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "enter your Twitch Client ID first");
  EXPECT_FALSE(state.twitch_running_flag.is_running());

  state.twitch_stop_flag.store(true);
  ASSERT_TRUE(start_twitch(state, "  abc  ", make));
  EXPECT_EQ(json::write_json_compact(twitch_link()), "null") << "a new run starts with no report";
  EXPECT_EQ(started_with.get_future().get(), "abc");
  EXPECT_FALSE(state.twitch_stop_flag.load()) << "a start clears the stop flag";
  EXPECT_TRUE(state.twitch_running_flag.is_running());
  // The blank id would fail the id check too; getting the running text for both shows that the
  // running check comes first.
  for (const char* id : {"abc", "  "}) {
    auto again = start_twitch(state, id, make);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "Twitch listener is already running") << "the running text wins";
  }
  release.set_value();
  // The supervisor ends on another thread, so the flag is polled, for about 2000 x 5 ms = 10
  // seconds before the test gives up.
  for (int i = 0; i < 2000 && state.twitch_running_flag.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(state.twitch_running_flag.is_running()) << "the supervisor clears the flag as it ends";
}

}  // namespace
}  // namespace gc::listener
