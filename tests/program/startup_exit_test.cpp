#include <signal.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "program/startup.hpp"
#include "automation/timer_queue.hpp"
#include "common/process_state.hpp"
#include "platform/process/child_process.hpp"

namespace gc::app {
namespace {

using test::ends_soon;
using test::running;

process::Child spawn(std::vector<std::string> argv) {
  auto child = process::Child::spawn({.argv = std::move(argv)});
  if (!child) throw std::runtime_error(child.error().message);
  return std::move(*child);
}

// First in this file: every later test ends the process's timer queue too.
TEST(StartupExit, timed_source_changes_still_waiting_are_dropped_and_their_thread_ended) {
  auto& timers = automation::source_undo_timers();
  std::atomic<bool> ran{false};
  ASSERT_TRUE(timers.schedule_after(3600, [&] { ran = true; }));
  ASSERT_EQ(timers.waiting(), 1u);

  on_exit(nullptr, nullptr);

  EXPECT_EQ(timers.waiting(), 0u);
  EXPECT_FALSE(timers.schedule_after(0, [&] { ran = true; })) << "nothing is taken after the exit";
  EXPECT_FALSE(ran.load());
}

TEST(StartupExit, kills_and_reaps_a_running_voice_engine_and_raises_the_valorant_stop_flag) {
  TtsState tts;
  AppState state(AppPaths{"/r", "/r/tts/server.py", "/r/chat/tiktok_helper.py"}, "/r/voices");
  process::Child engine = spawn({"sleep", "1000"});
  const pid_t pid = engine.pid();
  ASSERT_EQ(::getpgid(pid), pid);  // its own process group
  tts.hold(std::move(engine));
  ASSERT_TRUE(running(pid));

  on_exit(&tts, &state);

  EXPECT_FALSE(tts.holds_child());
  EXPECT_FALSE(running(pid));
  EXPECT_EQ(::kill(pid, 0), -1);  // reaped: not even a zombie is left
  EXPECT_TRUE(state.valorant_stop_flag.load());
}

TEST(StartupExit, ends_the_engines_whole_process_group_and_every_other_child) {
  TtsState tts;
  // The engine's launcher starts the real server as a grandchild in the same group.
  process::Child engine = spawn({"sh", "-c", "sleep 1000 & echo $!; wait"});
  auto line = engine.read_stdout_line();
  ASSERT_TRUE(line);
  const pid_t server = std::stoi(*line);
  tts.hold(std::move(engine));
  process::Child other = spawn({"sleep", "1000"});  // a helper started by some feature, not held by TtsState

  on_exit(&tts, nullptr);

  EXPECT_TRUE(ends_soon(server));
  EXPECT_FALSE(running(other.pid()));
  EXPECT_EQ(other.wait().signal, SIGKILL);
}

TEST(StartupExit, with_no_engine_running_only_the_flag_changes) {
  TtsState tts;
  AppState state(AppPaths{"/r", "/r/tts/server.py", "/r/chat/tiktok_helper.py"}, "/r/voices");
  on_exit(&tts, &state);
  on_exit(nullptr, nullptr);
  EXPECT_FALSE(tts.holds_child());
  EXPECT_TRUE(state.valorant_stop_flag.load());
  EXPECT_FALSE(state.bot_stop_flag.load());
}

}  // namespace
}  // namespace gc::app
