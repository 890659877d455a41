/*
 * Checks how an escaped exception or a fatal stop turns into a crash log record of the form
 * "[thread] file:line - text". Tests that survive share one log and one hook in this process, so
 * each finds its records by a marker text of its own. Tests that end the process set up the log
 * and the hook inside a child, and the parent reads the file once the child is dead.
 */
#include "app/panic.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/supervised_thread.hpp"
#include "app_test_support.hpp"
#include "base/thread_name.hpp"

namespace fs = std::filesystem;
using gc::test::lines_of;
using gc::test::process_log_lines_with;
using gc::test::slurp;

namespace {

TEST(PanicMessage, thread_location_and_payload) {
  struct Case {
    gc::app::PanicInfo info;
    std::string thread, expected;
  };
  // A missing payload becomes the word "panic", while an empty one stays empty, so the two must
  // not be merged. An empty thread name is shown as "unnamed".
  const std::vector<Case> cases = {
      {{"src/app/x.cpp", 12, "boom"}, "glowcast-hotkeys", "[glowcast-hotkeys] src/app/x.cpp:12 - boom"},
      {{"src/app/x.cpp", 12, std::nullopt}, "main", "[main] src/app/x.cpp:12 - panic"},
      {{"unknown", 0, "lost"}, "", "[unnamed] unknown:0 - lost"},
      {{"a.cpp", 1, ""}, "w", "[w] a.cpp:1 - "},
  };
  for (const Case& c : cases) EXPECT_EQ(gc::app::panic_message(c.info, c.thread), c.expected);
}

TEST(PanicMessage, payload_is_the_text_an_exception_carries) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    std::optional<std::string> payload;
  };
  // Text is taken from std::exception, std::string and C strings. Another type, such as the int
  // 42, and a null pointer both give no payload.
  const std::vector<Case> cases = {
      {"std::exception", std::make_exception_ptr(std::runtime_error("bad state")), "bad state"},
      {"std::string", std::make_exception_ptr(std::string("text thrown")), "text thrown"},
      {"C string", std::make_exception_ptr(static_cast<const char*>("literal")), "literal"},
      {"not text", std::make_exception_ptr(42), std::nullopt},
      {"no exception", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto info = gc::app::panic_info_from(c.error);
    EXPECT_EQ(info.payload, c.payload);
    // A caught exception does not say where it was thrown, which is why records made from one read
    // "unknown:0".
    EXPECT_EQ(info.file, "unknown");
  }
}

TEST(CatchPanic, escaping_exception_is_recorded_with_the_thread_name_and_the_process_goes_on) {
  gc::test::process_log_file();
  gc::app::install_panic_hook();
  bool survived = true;
  // Runs on a thread of its own so that the new name does not stick to the test's main thread.
  std::thread t([&] {
    gc::set_current_thread_name("glowcast-hotkeys-worker");
    survived = gc::app::catch_panic([] { throw std::runtime_error("catch-panic-marker"); });
  });
  t.join();
  EXPECT_FALSE(survived);
  const auto lines = process_log_lines_with("catch-panic-marker");
  ASSERT_EQ(lines.size(), 1u);
  // Matched as raw text up to the time stamp, whose value changes, so the order of the keys is
  // checked as well.
  EXPECT_NE(lines[0].find(R"({"msg":"[glowcast-hotkeys-worker] unknown:0 - catch-panic-marker","source":"panic","ts":)"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(gc::app::catch_panic([] {}));
}

TEST(SpawnSupervised, body_panic_ends_only_that_thread_and_a_supervisor_can_add_its_line) {
  gc::test::process_log_file();
  gc::app::install_panic_hook();
  int runs = 0;
  auto worker = gc::app::spawn_supervised("hub-supervisor-test", [&] {
    // A supervisor loop: the first run panics, the restart completes.
    while (!gc::app::catch_panic([&] {
      // Run 1 throws, so catch_panic returns false and the loop goes round. Run 2 returns normally
      // and ends it, leaving runs at 2.
      if (++runs == 1) throw std::logic_error("supervised-marker");
    })) {
      // The text contains the marker, so the search below finds two lines: first the record of the
      // panic, then this one.
      gc::append_crash_log("hub", "supervised-marker thread panicked - restarting");
    }
  });
  ASSERT_TRUE(worker);
  worker->join();
  EXPECT_EQ(runs, 2);
  const auto lines = process_log_lines_with("supervised-marker");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("msg":"[hub-supervisor-test] unknown:0 - supervised-marker","source":"panic")"),
            std::string::npos);
  EXPECT_NE(lines[1].find(R"("source":"hub")"), std::string::npos);

  auto quiet = gc::app::spawn_supervised("quiet", [] {});
  ASSERT_TRUE(quiet);
  quiet->join();
}

TEST(SpawnDetached, a_panic_on_a_thread_nobody_joins_is_recorded_under_its_name_and_the_process_goes_on) {
  gc::test::process_log_file();
  gc::app::install_panic_hook();
  ASSERT_TRUE(gc::app::spawn_detached("detached-test", [] { throw std::runtime_error("detached-marker"); }));
  // Nobody joins the thread: wait for its record (the bound only ends a stuck test).
  std::vector<std::string> lines;
  // At most 2000 waits of 5 ms, so about 10 seconds.
  for (int i = 0; i < 2000 && lines.empty(); ++i) {
    lines = process_log_lines_with("detached-marker");
    if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("msg":"[detached-test] unknown:0 - detached-marker","source":"panic")"), std::string::npos)
      << lines[0];
}

// Paths that end the process run in a fresh child process (the hook and the log are once per process).
class PanicDeathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // The child builds this fixture again in a new process, and the parent later reads what it
  // wrote, so both must arrive at the same path.
  gc::test::DeathTestDir dir_;
  fs::path log_ = dir_ / "imported" / "crash-log.jsonl";
};

TEST_F(PanicDeathTest, fatal_records_caller_location_then_reports_and_aborts) {
  // fatal records the place it is called from. The lambda must stay directly below this line or
  // the expected number is off.
  const int line = __LINE__ + 1;
  auto stop = [] { gc::app::fatal("could not resolve app-data dir"); };
  EXPECT_DEATH(
      {
        gc::set_crash_log_path(log_);
        gc::app::install_panic_hook();
        stop();
      },
      "could not resolve app-data dir");
  const auto lines = lines_of(slurp(log_));
  // One record only: the abort that follows must not be logged a second time.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"msg\":\"[main] tests/app/panic_test.cpp:" + std::to_string(line) +
                          " - could not resolve app-data dir\",\"source\":\"panic\""),
            std::string::npos)
      << lines[0];
}

TEST_F(PanicDeathTest, uncaught_exception_on_a_plain_thread_is_recorded_before_the_runtime_report) {
  // The exception leaves the thread function, so the runtime calls std::terminate and join never
  // returns. The pattern is the report libstdc++ prints, which must still appear after the hook
  // has run.
  EXPECT_DEATH(
      {
        gc::set_crash_log_path(log_);
        gc::app::install_panic_hook();
        std::thread t([] {
          gc::set_current_thread_name("glowcast-hotkeys");
          throw std::runtime_error("worker lost its state");
        });
        t.join();
      },
      "terminate called after throwing.*worker lost its state");
  const auto lines = lines_of(slurp(log_));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("msg":"[glowcast-hotkeys] unknown:0 - worker lost its state","source":"panic")"),
            std::string::npos)
      << lines[0];
}

TEST_F(PanicDeathTest, terminate_without_exception_and_unnamed_thread_give_panic_and_unnamed) {
  // No output is required here, just that the process dies. The log carries the check: no
  // exception gives "panic", and no thread name gives "unnamed".
  EXPECT_DEATH(
      {
        gc::set_crash_log_path(log_);
        gc::app::install_panic_hook();
        std::thread t([] { std::terminate(); });
        t.join();
      },
      "");
  const auto lines = lines_of(slurp(log_));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("msg":"[unnamed] unknown:0 - panic")"), std::string::npos) << lines[0];
}

TEST_F(PanicDeathTest, before_the_hook_is_installed_panics_only_reach_standard_error) {
  // The log path is set but the hook is not, so both texts must show up on standard error in this
  // order and the log file must not be created.
  EXPECT_DEATH(
      {
        gc::set_crash_log_path(log_);
        (void)gc::app::catch_panic([] { throw std::runtime_error("early worker"); });
        gc::app::fatal("early fatal");
      },
      "early worker(.|\n)*early fatal");
  EXPECT_FALSE(fs::exists(log_));
}

}  // namespace
