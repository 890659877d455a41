// The hotkey worker: requests coalesce into passes, a pass registers the four tables' union and says what the
// desktop refused, and a desktop without global shortcuts is reported once.
#include "automation/hotkey_worker.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/dashboard_events.hpp"
#include "automation/hotkeys.hpp"
#include "automation_test_support.hpp"
#include "games/counters.hpp"
#include "platform/hotkeys/fake_shortcuts.hpp"

namespace gc::automation {
namespace {

using platform::hotkeys::FakeGlobalShortcuts;
using testing::as_texts;
using testing::sc;

// The worker on a fake desktop, with the passes it finished counted; stopped and joined at the end.
struct WorkerFixture : testing::StateFixture {
  std::shared_ptr<FakeGlobalShortcuts> desktop = std::make_shared<FakeGlobalShortcuts>();
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  std::thread worker;

  void start() {
    worker = std::thread([this] {
      RegistrationReport report;
      hotkey_rebuild_worker(*state->hotkey_rebuild_signal, [this, &report] {
        register_native_shortcuts(*desktop, *state, report);
        {
          std::lock_guard lock(mutex);
          ++finished;
        }
        changed.notify_all();
      });
    });
  }
  bool wait_finished(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished >= count; });
  }
  // Stops the worker once it is idle again and answers how many passes ran.
  int stop() {
    state->hotkey_rebuild_signal->request_stop();
    worker.join();
    return desktop->passes();
  }
  ~WorkerFixture() {
    if (worker.joinable()) stop();
  }
};

TEST(HotkeyWorker, requests_made_before_it_wakes_make_one_pass_over_all_four_tables) {
  WorkerFixture f;
  ASSERT_TRUE(automation::set_counter_hotkey(*f.state, "Control+Shift+F9", std::nullopt));
  ASSERT_TRUE(automation::set_chest_hotkey(*f.state, std::nullopt, "Control+Shift+F10"));
  ASSERT_TRUE(set_action_hotkeys(*f.state, {.mute = "Control+KeyM", .skiptts = "Alt+KeyS"}));
  f.state->hotkey_tables.sound.set({{sc("F9"), "s1"}});
  f.start();
  ASSERT_TRUE(f.wait_finished(1));
  EXPECT_EQ(f.stop(), 1);
  EXPECT_EQ(as_texts(f.desktop->register_calls()),
            (std::vector<std::string>{"Control+Shift+F9", "Control+Shift+F10", "Control+KeyM", "Alt+KeyS", "F9"}));
}

TEST(HotkeyWorker, requests_during_a_pass_make_exactly_one_more_which_registers_the_union) {
  WorkerFixture f;
  // The first pass waits at its start until the test has made two more changes.
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool in_first_pass = false, release = false;
  f.desktop->on_unregister([&] {
    std::unique_lock lock(gate_mutex);
    if (release) return;
    in_first_pass = true;
    gate.notify_all();
    gate.wait(lock, [&] { return release; });
  });
  f.start();
  ASSERT_TRUE(automation::set_counter_hotkey(*f.state, "Control+Shift+F9", std::nullopt));
  {
    std::unique_lock lock(gate_mutex);
    ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(60), [&] { return in_first_pass; }));
  }
  ASSERT_TRUE(set_action_hotkeys(*f.state, {.panic = "Control+Shift+KeyP"}));
  f.state->hotkey_tables.sound.set({{sc("F8"), "s1"}});
  request_hotkey_rebuild(*f.state);
  {
    std::lock_guard lock(gate_mutex);
    release = true;
  }
  gate.notify_all();
  ASSERT_TRUE(f.wait_finished(2));
  EXPECT_EQ(f.stop(), 2);
  EXPECT_EQ(as_texts(f.desktop->registered()),
            (std::vector<std::string>{"Control+Shift+F9", "Control+Shift+KeyP", "F8"}));
}

TEST(HotkeyWorker, a_refused_shortcut_is_logged_and_the_others_stay_registered) {
  testing::StateFixture f;
  FakeGlobalShortcuts desktop;
  desktop.refuse(sc("Control+KeyB"), "Control+KeyB is already taken by another program");
  ASSERT_TRUE(set_action_hotkeys(*f.state, {.mute = "Control+KeyA", .replay = "Control+KeyB", .clip = "Control+KeyC"}));
  testing::CrashLogMark mark;
  RegistrationReport report;
  register_native_shortcuts(desktop, *f.state, report);
  EXPECT_EQ(as_texts(desktop.registered()), (std::vector<std::string>{"Control+KeyA", "Control+KeyC"}));
  using Lines = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(mark.lines(), (Lines{{"hotkey-rebuild", "could not register shortcut: Control+KeyB is already taken by "
                                                    "another program"},
                                 {"hotkey-rebuild", "1 shortcut registration(s) failed; other bindings remain active"}}));

  // A failed clear is said and the pass goes on.
  testing::CrashLogMark second;
  desktop.set_unregister_error("the X display refused to release Control+KeyA (error 10)");
  register_native_shortcuts(desktop, *f.state, report);
  EXPECT_EQ(second.lines(),
            (Lines{{"hotkey-rebuild", "could not clear old shortcuts: the X display refused to release Control+KeyA "
                                      "(error 10)"},
                   {"hotkey-rebuild", "could not register shortcut: Control+KeyB is already taken by another program"},
                   {"hotkey-rebuild", "1 shortcut registration(s) failed; other bindings remain active"}}));
}

TEST(HotkeyWorker, without_global_shortcuts_the_reason_is_said_once_and_nothing_is_registered) {
  testing::StateFixture f;
  FakeGlobalShortcuts desktop;
  desktop.set_unavailable("global shortcuts need an X11 display, and DISPLAY is not set");
  ASSERT_TRUE(set_action_hotkeys(*f.state, {.mute = "Control+KeyA"}));
  app::RecordingDashboardSink events;
  testing::CrashLogMark mark;
  RegistrationReport report;
  for (int pass = 0; pass < 3; ++pass) register_native_shortcuts(desktop, *f.state, report);
  const std::string said = "global shortcuts are unavailable: global shortcuts need an X11 display, and DISPLAY is not set";
  EXPECT_EQ(mark.lines(), (std::vector<std::pair<std::string, std::string>>{{"hotkey-rebuild", said}}));
  EXPECT_EQ(events.payloads("listener"), (std::vector<json::Value>{{{"kind", "status"}, {"text", said}}}));
  EXPECT_TRUE(desktop.register_calls().empty());
  EXPECT_EQ(desktop.passes(), 0);
}

TEST(HotkeyWorker, a_pass_that_throws_is_logged_and_the_worker_serves_the_next_request) {
  testing::StateFixture f;
  testing::CrashLogMark mark;
  int passes = 0;
  std::thread worker([&] {
    hotkey_rebuild_worker(*f.state->hotkey_rebuild_signal, [&] {
      // The next request arrives while the first pass runs; the worker must still be there to serve it.
      if (++passes == 1) {
        request_hotkey_rebuild(*f.state);
        throw std::runtime_error("registration blew up");
      }
      f.state->hotkey_rebuild_signal->request_stop();
    });
  });
  request_hotkey_rebuild(*f.state);
  worker.join();
  EXPECT_EQ(passes, 2);
  const auto lines = mark.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            (std::pair<std::string, std::string>{"hotkey-rebuild", "native shortcut registration panicked; worker survived"}));
}

}  // namespace
}  // namespace gc::automation
