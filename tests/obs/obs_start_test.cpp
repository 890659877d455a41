// Starting OBS on demand and the health reports, with a program seam of the test's own and the OBS protocol fake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_pacing.hpp"
#include "obs/obs_start.hpp"
#include "obs_test_support.hpp"
#include "peers/loopback_ports.hpp"

namespace gc::obs {
namespace {

using json::Value;
using testing::FakePacing;
using testing::MemoryObs;
using testing::start_obs_fake;
using ::testing::EndsWith;
using ::testing::StartsWith;

// The text for an OBS that runs but cannot be reached. The connection error follows it in
// parentheses, so the tests compare it as a prefix or append the reason themselves.
const std::string kOpenButUnreachable =
    "OBS is open, but Glowcast cannot connect to its WebSocket server. In OBS, open Tools > WebSocket Server "
    "Settings and enable the server, then connect again.";

// Stands in for the installed program and its process. A launch only flips is_running; whether OBS
// answers is decided separately, by the port or connect function the test sets up.
struct FakeProgram : ObsProgram {
  std::optional<std::filesystem::path> installed = "/usr/bin/obs";
  bool is_running = false;
  // Must be set when installed is empty, because a successful launch() dereferences installed.
  std::optional<std::string> launch_error;
  int launches = 0;
  int checks = 0;
  std::function<void()> after_launch;
  std::optional<int> exits_after_checks;  // the started OBS is gone from this check on

  std::optional<std::filesystem::path> find_executable() override { return installed; }
  // The check is counted before the comparison, so a limit of 3 makes the third call the first to
  // answer false. Later calls stay false too, even after a launch has set is_running again.
  bool running() override {
    ++checks;
    if (exits_after_checks && checks >= *exits_after_checks) is_running = false;
    return is_running;
  }
  // The attempt is counted even when it fails. after_launch runs once is_running is set, and only
  // for a successful start.
  Result<std::filesystem::path> launch() override {
    ++launches;
    if (launch_error) return fail(*launch_error);
    is_running = true;
    if (after_launch) after_launch();
    return *installed;
  }
};

// A working connection is proof enough that OBS runs: running is true with zero process checks.
// The executable path is still looked up for the report, and the absent error is written as null.
TEST(EnsureRunning, an_answering_obs_is_reported_without_looking_at_processes) {
  auto peer = start_obs_fake();
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  FakeProgram program;
  FakePacing clock;
  auto report = obs_ensure_running(m.shared(), program, clock.pacing());
  EXPECT_EQ(report, (ObsStartReport{true, false, true, "/usr/bin/obs", std::nullopt}));
  EXPECT_EQ(program.checks, 0);
  EXPECT_EQ(program.launches, 0);
  EXPECT_EQ(write_obs_start_report(report),
            R"({"running":true,"launched":false,"connected":true,"executable":"/usr/bin/obs","error":null})");
}

// OBS already runs, so nothing is launched and only the connection is retried. The sleeps on the
// fake clock add up to exactly 8000 ms before the last connection error is reported, and the slot
// stays empty.
TEST(EnsureRunning, obs_running_with_its_server_off_waits_out_the_window) {
  peers::RefusingPort port;
  MemoryObs m;
  m.point_at(port.port());
  FakeProgram program;
  program.is_running = true;
  FakePacing clock;
  auto report = obs_ensure_running(m.shared(), program, clock.pacing());
  EXPECT_TRUE(report.running);
  EXPECT_FALSE(report.launched);
  EXPECT_FALSE(report.connected);
  EXPECT_EQ(program.launches, 0);
  ASSERT_TRUE(report.error);
  EXPECT_THAT(*report.error, StartsWith(kOpenButUnreachable + " (can't reach OBS at "));
  EXPECT_THAT(*report.error, EndsWith(")"));
  EXPECT_EQ(clock.slept, std::chrono::milliseconds(8000));
  EXPECT_FALSE(m.slot.client);
}

// The launch error is passed on word for word, without the text about an open OBS, since none is
// running.
TEST(EnsureRunning, obs_not_installed) {
  peers::RefusingPort port;
  MemoryObs m;
  m.point_at(port.port());
  FakeProgram program;
  program.installed.reset();
  program.launch_error = "OBS Studio was not found in the normal install locations. Open OBS manually, then connect it below.";
  FakePacing clock;
  auto report = obs_ensure_running(m.shared(), program, clock.pacing());
  EXPECT_EQ(report, (ObsStartReport{false, false, false, std::nullopt, program.launch_error}));
  EXPECT_EQ(write_obs_start_report(report).find(R"("executable":null)") != std::string::npos, true);
}

// The third running() call finds OBS gone although launch() had set it running. launched stays
// true, because the start did happen, and the wait ends before the 8000 ms are used up.
TEST(EnsureRunning, a_started_obs_that_exits_during_startup) {
  peers::RefusingPort port;
  MemoryObs m;
  m.point_at(port.port());
  FakeProgram program;
  program.exits_after_checks = 3;
  FakePacing clock;
  auto report = obs_ensure_running(m.shared(), program, clock.pacing());
  EXPECT_TRUE(report.launched);
  EXPECT_FALSE(report.running);
  EXPECT_EQ(report.error,
            "Glowcast opened OBS, but OBS closed during startup. Check the OBS error window or its log, then try again.");
  EXPECT_LT(clock.slept, std::chrono::milliseconds(8000));
}

TEST(EnsureRunning, a_started_obs_that_answers_after_three_seconds_is_connected_and_its_sources_refreshed) {
  auto peer = start_obs_fake({{"inputs", {{{"name", "A"}, {"kind", "browser_source"}, {"settings", {{"url", "http://localhost:4747/a"}}}}}}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  FakeProgram program;
  FakePacing clock;
  std::chrono::steady_clock::time_point launched_at{};
  program.after_launch = [&] { launched_at = clock.now; };
  peers::RefusingPort not_yet;
  SharedObs obs = m.shared();
  // The fake listens from the beginning, so connections before the launch have to be turned away
  // here; otherwise OBS would count as already answering and never be started. After the launch
  // they keep failing until the fake clock has moved on three seconds: at 2.9 s the refusing port
  // is used, at 3.0 s the real one.
  obs.connect = [&](const model::ObsConfig& c) -> Result<ObsClient> {
    if (program.launches == 0 || clock.now - launched_at < std::chrono::seconds(3)) {
      // Changes a copy, so the refusing port does not leak into the configuration the session was
      // given.
      model::ObsConfig starting = c;
      starting.port = not_yet.port();
      return SharedObs::default_connect(starting);
    }
    return SharedObs::default_connect(c);
  };
  auto report = obs_ensure_running(obs, program, clock.pacing());
  EXPECT_EQ(report, (ObsStartReport{true, true, true, "/usr/bin/obs", std::nullopt}));
  EXPECT_TRUE(m.slot.client);
  // The button press comes from the refresh of the browser sources, so seeing it proves that the
  // refresh ran on the new connection.
  auto refreshed = peer->wait_for([](const Value& e) { return e["event"] == "request" && e["type"] == "PressInputPropertiesButton"; });
  EXPECT_TRUE(refreshed);
}

// Waiting cannot supply a missing password, so this error is not retried and no sleep takes place.
TEST(EnsureRunning, a_password_obs_asks_for_ends_the_wait_at_once) {
  auto peer = start_obs_fake({{"password", "secret"}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  FakeProgram program;
  program.is_running = true;
  FakePacing clock;
  auto report = obs_ensure_running(m.shared(), program, clock.pacing());
  EXPECT_TRUE(report.running);
  EXPECT_EQ(report.error, kOpenButUnreachable + " (OBS requires a WebSocket password — set it in the OBS card)");
  EXPECT_EQ(clock.sleeps, 0);
}

// The first check sees OBS running and the second does not. The report then holds the bare
// connection error, as advice on the settings of an open OBS would no longer apply.
TEST(EnsureRunning, obs_that_ran_at_the_probe_and_is_gone_reports_the_last_error) {
  peers::RefusingPort port;
  MemoryObs m;
  m.point_at(port.port());
  FakeProgram program;
  program.is_running = true;
  program.exits_after_checks = 2;
  FakePacing clock;
  auto report = obs_ensure_running(m.shared(), program, clock.pacing());
  EXPECT_FALSE(report.running);
  ASSERT_TRUE(report.error);
  EXPECT_THAT(*report.error, StartsWith("can't reach OBS at "));
}

TEST(ObsHealth, browser_sources_of_the_program_scene_or_no_active_scene) {
  auto peer = start_obs_fake({{"scenes", {{{"name", "Live"}, {"items", {{{"source", "Alerts"}}}}}}},
                              {"inputs", {{{"name", "Alerts"}, {"kind", "browser_source"}, {"settings", {{"url", "u"}}}}}}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  auto report = obs_browser_source_health(m.shared());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ((*report)["scene"], "Live");
  EXPECT_EQ((*report)["sources"].size(), 1u);
  auto audio = obs_audio_health(m.shared());
  ASSERT_TRUE(audio);
  EXPECT_EQ((*audio)["inputs"][0]["name"], "Alerts");

  auto sceneless = start_obs_fake({{"current", ""}});
  ASSERT_TRUE(sceneless);
  // An open session would keep talking to the first fake, because the address is read only when a
  // connection is opened. Emptying the slot forces a new opening with the port set next.
  m.slot.client.reset();
  m.point_at(sceneless->port());
  auto none = obs_browser_source_health(m.shared());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "OBS has no active scene");
}

}  // namespace
}  // namespace gc::obs
