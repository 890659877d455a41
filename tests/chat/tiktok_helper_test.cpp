// The TikTok supervisor with a stand-in helper (a shell script speaking the helper's line protocol), and once with a
// real chat runtime made by the system's Python from a local wheel.
#include "chat/tiktok_helper.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "chat_test_support.hpp"
#include "common/temp_dir.hpp"
#include "platform/process/child_process.hpp"

namespace gc::chat {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Drives a supervisor that starts a helper process, reads its output line by line and turns each
// line into a chat event. The table test covers line parsing and the retry pause on their own; the
// fixture tests run the whole supervisor on a second thread. There, start() wires the supervisor's
// output to the event log, and next() takes events out in the order they were emitted, so a test
// has to read them in sequence. The flags are shared by both threads: the test sets stop, and
// running tells it when the supervisor has finished.
TEST(TiktokHelperLines, map_to_chat_events) {
  struct Case {
    const char* line;
    std::optional<HelperLine> want;
  };
  // After kind and text, the flags are connected, fatal and offline. The row "error moon: x" loses
  // its unknown kind and sets no flag, while "error Offline: x" does not match the error form at
  // all because of the capital, so the whole line stays a status.
  const Case cases[] = {
      {"connected", HelperLine{"connected", std::nullopt, true, false, false}},
      {"  connected \r", HelperLine{"connected", std::nullopt, true, false, false}},
      {"disconnected", HelperLine{"status", "TikTok helper disconnected; waiting for it to exit cleanly.", false, false, false}},
      {"error offline: User is offline", HelperLine{"error", "User is offline", false, false, true}},
      {"error not_found:  Account NOT FOUND ", HelperLine{"error", "Account NOT FOUND", false, true, false}},
      {"error not_found: no TikTok username given", HelperLine{"error", "no TikTok username given", false, true, false}},
      {"error: connection reset", HelperLine{"error", "connection reset", false, false, false}},
      // The named kind decides, never the words of the text.
      {"error: User is offline", HelperLine{"error", "User is offline", false, false, false}},
      {"error: TikTok account not found: @x", HelperLine{"error", "TikTok account not found: @x", false, false, false}},
      {"error Offline: x", HelperLine{"status", "error Offline: x", false, false, false}},
      {"error moon: x", HelperLine{"error", "x", false, false, false}},
      {"status: waiting for the stream", HelperLine{"status", "waiting for the stream", false, false, false}},
      {"ok", HelperLine{"status", "ok", false, false, false}},
      {"error", HelperLine{"status", "error", false, false, false}},
      {"Connected", HelperLine{"status", "Connected", false, false, false}},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = read_helper_line(c.line);
    // Comparing presence first makes the check below enough for both sides: once got holds a
    // value, want holds one too.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->kind, c.want->kind);
    EXPECT_EQ(got->text, c.want->text);
    EXPECT_EQ(got->connected, c.want->connected);
    EXPECT_EQ(got->fatal, c.want->fatal);
    EXPECT_EQ(got->offline, c.want->offline);
  }
  // The pause doubles from 2 s, but the fifth is 30 rather than 32, and the sixth has no value,
  // which means giving up. Zero failures still pause for 2 s; that is the case of a helper that
  // exits after it had connected.
  const std::pair<unsigned, std::optional<int>> pauses[] = {{0, 2}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 30}, {6, std::nullopt}};
  for (auto [t, d] : pauses) EXPECT_EQ(tiktok_retry_pause_seconds(t), d) << t;
}

struct TiktokFixture : ::testing::Test {
  // Starts the supervisor with the stand-in helper and `handle`.
  void start(std::string handle, fs::path script = fs::path(GC_TEST_FIXTURES) / "stand_in_helper.sh") {
    // Cleared so that one test can call start() more than once. Claiming the flag here, before the
    // thread exists, keeps ended() from taking a supervisor that has not begun yet for one that
    // has finished.
    flags.running.clear();
    (void)flags.running.try_start();
    TiktokRun run;
    run.env.emit = events.sink();
    run.env.hub = "http://127.0.0.1:4747";
    run.env.seams = seams.seams();
    run.data_root = root.path();
    run.script = std::move(script);
    run.handle = std::move(handle);
    // The run gets a copy, yet a stop set on the fixture's flags has to reach the thread, so
    // copies of FeedFlags must share their state.
    run.flags = flags;
    run.poll = 20ms;
    // Copied at this point: a test that wants another runtime has to assign the member before it
    // calls start().
    run.runtime = runtime;
    // The lambda holds its own copy of run, since the local one is gone when start() returns. A
    // previous thread must be joined before this assignment, because assigning to a joinable
    // std::thread terminates the process.
    thread = std::thread([run] { run_tiktok_helper(run); });
  }
  void TearDown() override {
    // Stop comes before the join; a supervisor that is connected or waiting for a stream would
    // otherwise keep the join from returning. Tests that have joined already are covered by the
    // joinable() check.
    flags.stop.store(true);
    if (thread.joinable()) thread.join();
  }
  // The next event as "kind: text [attempt]".
  std::string next() {
    auto e = events.next();
    // A missing event becomes ordinary text, so the caller's comparison fails with a readable
    // message instead of reading an empty optional.
    if (!e) return "(nothing)";
    const json::Value& p = (*e)["payload"];
    std::string line = p["kind"].get<std::string>();
    if (p.contains("text")) line += ": " + p["text"].get<std::string>();
    // Attempt 0 is printed as "[0]", which keeps it apart from an event that carries no attempt at
    // all.
    if (p.contains("reconnectAttempt")) line += " [" + std::to_string(p["reconnectAttempt"].get<unsigned>()) + "]";
    EXPECT_EQ(p["platform"], "tiktok");
    EXPECT_EQ(p["transport"], "tiktoklive-helper");
    return line;
  }
  bool ended() {
    // Waits up to 1000 times 10 ms, about ten seconds. A true result only says that the running
    // flag is down; the thread still has to be joined.
    for (int i = 0; i < 1000 && flags.running.is_running(); ++i) std::this_thread::sleep_for(10ms);
    return !flags.running.is_running();
  }
  gc::test::TempDir root{"gc-tiktok"};
  app::FeedFlags flags;
  EventLog events;
  TestSeams seams;
  // Stands in for the real setup: it names /bin/sh as the interpreter, which fits the default
  // shell script, and its one progress call is what the tests see as "status: Chat runtime ready".
  std::function<Result<fs::path>(const fs::path&, const ProgressCallback&)> runtime =
      [](const fs::path&, const ProgressCallback& progress) -> Result<fs::path> {
    progress("Chat runtime ready", 100);
    return fs::path("/bin/sh");
  };
  std::thread thread;
};

// A stock build pins no uv download: the runtime is a venv of the system's python3 and the package comes through
// that venv's pip (here a local wheel of a stand-in package, no index), and the helper runs with its interpreter.
TEST_F(TiktokFixture, without_uv_the_system_python_makes_the_runtime_and_the_helper_runs_in_it) {
  const fs::path fixtures(GC_TEST_FIXTURES);
  const fs::path wheels = root / "wheels";
  auto wheel = process::Child::run_to_end({.argv = {"python3", (fixtures / "make_wheel.py").string(), wheels.string(), "gcstandin", "1.0"}});
  // The message shows the script's error output if it ran and failed, or the launch error if
  // python3 could not be run.
  ASSERT_TRUE(wheel && wheel->status.code == 0) << (wheel ? wheel->err : wheel.error().message);
  RuntimeSource source;
  source.package = "gcstandin==1.0";
  source.module = "gcstandin";
  // With no index and only the wheel directory to search, pip can satisfy gcstandin==1.0 from the
  // wheel built above and needs no network.
  source.pip_options = {"--no-index", "--find-links", wheels.string()};
  source.uv = {};
  // The source is captured by value because this runs later, on the supervisor's thread.
  runtime = [source](const fs::path& data_root, const ProgressCallback& progress) {
    return ensure_chat_runtime(data_root, progress, source);
  };
  // The interpreter is now the venv's Python, so the shell script used by the other tests would
  // not run here.
  start("streamer", fixtures / "stand_in_helper.py");
  EXPECT_EQ(next(), "status: setting up TikTok runtime (first time only)…");
  EXPECT_EQ(next(), "status: Creating chat runtime (system Python)…");
  // Making a venv installs pip into it: slow on a busy machine, so this one step may take minutes.
  auto installing = events.next(std::chrono::minutes(5));
  ASSERT_TRUE(installing);
  EXPECT_EQ((*installing)["payload"]["text"], "Installing gcstandin…");
  // This event arrives only after the install step is over, so it needs the long wait as well.
  auto verifying = events.next(std::chrono::minutes(5));
  ASSERT_TRUE(verifying);
  EXPECT_EQ((*verifying)["payload"]["text"], "Verifying…");
  EXPECT_EQ(next(), "status: Chat runtime ready");
  EXPECT_EQ(next(), "status: connecting to TikTok LIVE… [1]");
  EXPECT_EQ(next(), "status: hello from gcstandin 1.0 for streamer") << "the helper imported the installed package";
  EXPECT_EQ(next(), "connected");
  EXPECT_TRUE(fs::is_regular_file(root / "runtime" / "chatenv" / "pyvenv.cfg"));
  // The marker joins the package name and version with a dash: "gcstandin==1.0" gives
  // "gcstandin-1.0".
  EXPECT_EQ(read_file(chat_env_marker_path(root.path())).value_or(""), "gcstandin-1.0");
  EXPECT_FALSE(fs::exists(uv_path(root.path()))) << "nothing was downloaded";
  flags.stop.store(true);
  thread.join();
  EXPECT_EQ(next(), "stopped");
}

TEST_F(TiktokFixture, status_lines_then_an_exit_after_connecting_restart_as_a_fresh_first_attempt) {
  start("status-lines");
  EXPECT_EQ(next(), "status: setting up TikTok runtime (first time only)…");
  EXPECT_EQ(next(), "status: Chat runtime ready");
  EXPECT_EQ(next(), "status: connecting to TikTok LIVE… [1]");
  EXPECT_EQ(next(), "status: waiting for the stream");
  EXPECT_EQ(next(), "status: ok");
  EXPECT_EQ(next(), "status: spaced out");
  EXPECT_EQ(next(), "connected");
  EXPECT_EQ(next(), "status: TikTok helper disconnected; waiting for it to exit cleanly.");
  // Having connected clears the failure count, hence attempt 0 with the shortest pause. The next
  // start is then announced as a first attempt and not as "reconnecting (attempt 2)".
  EXPECT_EQ(next(), "status: TikTok helper stopped; retrying in 2s if it is still needed. [0]");
  EXPECT_EQ(next(), "status: connecting to TikTok LIVE… [1]");
  flags.stop.store(true);
  thread.join();
  // The second run may have emitted some of its own lines before the stop took effect, so this
  // looks for the kind instead of expecting it next.
  auto last = events.next_kind("stopped");
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->contains("text"));
  EXPECT_FALSE(flags.running.is_running());
}

// A feed started before the stream: the helper says the account is offline; the feed waits for the stream to
// start, asking again at the slow pace the sign server allows, and never gives up on it.
TEST_F(TiktokFixture, an_offline_account_is_waited_for_until_it_goes_live) {
  start("live-later:" + (root / "runs").string());
  EXPECT_EQ(next(), "status: setting up TikTok runtime (first time only)…");
  EXPECT_EQ(next(), "status: Chat runtime ready");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // Both offline answers leave the attempt at 1. If they counted as failures, the second pass
    // would announce attempt 2 and the feed would in the end give up.
    EXPECT_EQ(next(), "status: connecting to TikTok LIVE… [1]");
    EXPECT_EQ(next(), "status: " + std::string(kTiktokWaitingText));
  }
  EXPECT_EQ(next(), "status: connecting to TikTok LIVE… [1]");
  EXPECT_EQ(next(), "connected");
  EXPECT_TRUE(flags.running.is_running());
}

TEST_F(TiktokFixture, repeated_failures_pause_longer_each_time_and_give_up_at_the_sixth) {
  start("flaky");
  EXPECT_EQ(next(), "status: setting up TikTok runtime (first time only)…");
  EXPECT_EQ(next(), "status: Chat runtime ready");
  EXPECT_EQ(next(), "status: connecting to TikTok LIVE… [1]");
  // Indexed by t - 1. The failure with t = 3 pauses for 8 s and is followed by attempt 4; t = 5
  // pauses for 30 s and leads to attempt 6, whose failure has no pause left and ends the feed.
  const int pauses[] = {2, 4, 8, 16, 30};
  for (unsigned t = 1; t <= 5; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(next(), "error: connection reset");
    EXPECT_EQ(next(), "status: TikTok helper stopped; retrying in " + std::to_string(pauses[t - 1]) +
                          "s if it is still needed. [" + std::to_string(t) + "]");
    EXPECT_EQ(next(), "status: TikTok helper reconnecting (attempt " + std::to_string(t + 1) + ")… [" +
                          std::to_string(t + 1) + "]");
  }
  EXPECT_EQ(next(), "error: connection reset");
  EXPECT_EQ(next(),
            "error: TikTok helper stopped repeatedly; reconnect manually after checking the handle and LIVE access. [6]");
  EXPECT_TRUE(ended());
}

TEST_F(TiktokFixture, a_stop_kills_a_running_helper_and_heartbeats_come_while_it_is_connected) {
  start("hangs");
  EXPECT_EQ(next(), "status: setting up TikTok runtime (first time only)…");
  EXPECT_EQ(next(), "status: Chat runtime ready");
  EXPECT_EQ(next(), "status: connecting to TikTok LIVE… [1]");
  EXPECT_EQ(next(), "connected");
  // One millisecond short of 30 s on the test clock. The 200 ms wait below is real time, giving a
  // wrong heartbeat the chance to show up.
  seams.clock.advance(29'999);
  EXPECT_FALSE(events.next(200ms));
  seams.clock.advance(1);
  EXPECT_EQ(next(), "status: TikTok helper is connected; waiting for activity. [1]");
  // A full interval is needed again, counted from the previous heartbeat.
  seams.clock.advance(30'000);
  EXPECT_EQ(next(), "status: TikTok helper is connected; waiting for activity. [1]");
  // The count covers the whole process, so the check after the stop compares against this value
  // instead of expecting zero.
  const std::size_t children = process::live_child_count();
  EXPECT_GE(children, 1u);
  flags.stop.store(true);
  thread.join();
  EXPECT_EQ(next(), "stopped");
  EXPECT_EQ(process::live_child_count(), children - 1) << "the helper was killed and reaped";
}

TEST_F(TiktokFixture, unreadable_output_ends_the_run) {
  start("bad-utf8");
  EXPECT_EQ(next(), "status: setting up TikTok runtime (first time only)…");
  EXPECT_EQ(next(), "status: Chat runtime ready");
  EXPECT_EQ(next(), "status: connecting to TikTok LIVE… [1]");
  // Bad output is treated like any other failed run: it counts as failure 1 and a retry follows,
  // so it is the helper's run that ends and not the feed.
  EXPECT_EQ(next(), "status: TikTok helper stopped; retrying in 2s if it is still needed. [1]")
      << "the line after the bad one is never read";
}

TEST_F(TiktokFixture, setup_failures_end_before_any_run) {
  start("status-lines", root / "no_such_helper.py");
  EXPECT_EQ(next(), "status: setting up TikTok runtime (first time only)…");
  EXPECT_EQ(next(), "status: Chat runtime ready");
  // The script is looked for only after the runtime is ready, and no "connecting" event comes
  // before the error.
  EXPECT_EQ(next(), "error: TikTok helper missing: " + (root / "no_such_helper.py").string());
  EXPECT_TRUE(ended());
  // Needed before the next start(), which assigns a new thread to the same member.
  thread.join();

  // This runtime reports no progress, so the error directly follows the setup line, with its text
  // passed on unchanged.
  runtime = [](const fs::path&, const ProgressCallback&) -> Result<fs::path> {
    return fail("create chat venv failed: no python");
  };
  start("status-lines");
  EXPECT_EQ(next(), "status: setting up TikTok runtime (first time only)…");
  EXPECT_EQ(next(), "error: create chat venv failed: no python");
  EXPECT_TRUE(ended());
  thread.join();

  // Setup succeeds here and the bad path shows only when the helper is launched, which is why
  // "connecting" comes first. Unlike a helper that exits, a failed launch is not retried.
  runtime = [](const fs::path&, const ProgressCallback&) -> Result<fs::path> { return fs::path("/nonexistent/python"); };
  start("status-lines");
  EXPECT_EQ(next(), "status: setting up TikTok runtime (first time only)…");
  EXPECT_EQ(next(), "status: connecting to TikTok LIVE… [1]");
  const std::string failed = next();
  EXPECT_TRUE(failed.starts_with("error: could not start TikTok helper: ")) << failed;
  EXPECT_TRUE(ended());
}

}  // namespace
}  // namespace gc::chat
