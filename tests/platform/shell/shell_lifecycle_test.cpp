// Windows, the run of the event loop, hooks and the state registry.
#include <thread>

#include "shell_test_support.hpp"
#include "ui/chat_popout.hpp"

namespace gc::shell_test {
namespace {

TEST(ShellLifecycle, start_creates_the_configured_dashboard_window) {
  FakeShell s;
  s.start();
  ASSERT_EQ(s.fake->created.size(), 1u);
  const auto& w = s.fake->created[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "glowcast");
  EXPECT_EQ(w.width, 1120);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 620);
  EXPECT_TRUE(w.maximized);
}

TEST(ShellLifecycle, the_popout_is_built_once_then_only_focused) {
  FakeShell s;
  s.start();
  ASSERT_TRUE(ui::open_chat_popout(*s.shell));
  ASSERT_TRUE(ui::open_chat_popout(*s.shell));
  ASSERT_EQ(s.fake->created.size(), 2u);
  const auto& p = s.fake->created[1];
  EXPECT_EQ(p.label, "chat-popout");
  EXPECT_EQ(p.url, "chat-popout.html");
  EXPECT_EQ(p.title, "glowcast chat");
  EXPECT_EQ(p.width, 360);
  EXPECT_EQ(p.height, 480);
  EXPECT_TRUE(p.always_on_top);
  EXPECT_EQ(s.fake->focused, std::vector<std::string>{"chat-popout"});

  // Closing it frees the label: the next call builds a fresh one.
  s.fake->close_window("chat-popout");
  ASSERT_TRUE(ui::open_chat_popout(*s.shell));
  EXPECT_EQ(s.fake->created.size(), 3u);
}

TEST(ShellLifecycle, opening_from_a_worker_waits_for_the_main_thread) {
  FakeShell s;
  s.start();
  Result<WindowOpened> result = fail("not yet");
  std::thread worker([&] { result = s.shell->open_window(ui::chat_popout_window()); });
  s.fake->wait_for_wake();
  s.fake->drain();
  worker.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, WindowOpened::created);
}

TEST(ShellLifecycle, a_task_run_on_the_window_thread_answers_its_waiting_caller) {
  FakeShell s;
  s.start();
  std::thread::id ran_on;
  Result<int> answer = fail("not yet");
  std::thread worker([&] {
    answer = s.shell->run_on_main_and_wait([&]() -> Result<int> {
      ran_on = std::this_thread::get_id();
      return 42;
    });
  });
  s.fake->wait_for_wake();
  s.fake->drain();
  worker.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 42);
  EXPECT_EQ(ran_on, std::this_thread::get_id());  // the test thread plays the window's thread

  // Already on that thread: it runs at once, errors come back as they are.
  auto failed = s.shell->run_on_main_and_wait([]() -> Result<void> { return fail("no dialog"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no dialog");
}

TEST(ShellLifecycle, a_task_asked_for_after_the_loop_ended_answers_that_the_shell_stopped) {
  FakeShell s;
  s.shell->post([&] { s.shell->quit(); });
  EXPECT_EQ(s.shell->run(), 0);
  // A command thread asking for a dialog while the program closes is woken with an error, not left waiting.
  Result<void> answer;
  bool ran = false;
  std::thread worker([&] {
    answer = s.shell->run_on_main_and_wait([&]() -> Result<void> {
      ran = true;
      return {};
    });
  });
  worker.join();
  EXPECT_FALSE(ran);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "the shell has stopped");
}

TEST(ShellLifecycle, a_window_that_cannot_be_built_rejects_with_the_shells_text) {
  FakeShell s;
  s.start();
  s.fake->fail_create = true;
  auto r = ui::open_chat_popout(*s.shell);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cannot create window chat-popout");
}

TEST(ShellLifecycle, closing_the_last_window_ends_the_run_after_the_exit_hook) {
  std::vector<std::string> steps;
  FakeShell s([&](ShellBuilder& b) {
    b.setup([&](Shell&) -> Result<void> {
      steps.push_back("setup");
      return {};
    });
    b.on_exit([&](Shell&) { steps.push_back("exit"); });
  });
  // Queued before the loop starts, handled by it: open the pop-out, close the dashboard (one window left, the loop
  // goes on), then close the pop-out (none left: the loop ends).
  s.shell->post([&] {
    ASSERT_TRUE(ui::open_chat_popout(*s.shell));
    s.fake->close_window("main");
    steps.push_back(s.fake->loop_stopped ? "stopped early" : "still running");
    s.fake->close_window("chat-popout");
  });
  EXPECT_EQ(s.shell->run(), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"setup", "still running", "exit"}));
}

TEST(ShellLifecycle, quit_from_any_thread_ends_the_loop) {
  bool exited = false;
  FakeShell s([&](ShellBuilder& b) { b.on_exit([&](Shell&) { exited = true; }); });
  std::thread stopper([&] { s.shell->quit(); });
  EXPECT_EQ(s.shell->run(), 0);
  stopper.join();
  EXPECT_TRUE(exited);
}

TEST(ShellLifecycle, a_failed_setup_ends_with_status_101_and_no_exit_hook) {
  bool exited = false;
  FakeShell s([&](ShellBuilder& b) {
    b.setup([](Shell&) -> Result<void> { return fail("could not resolve app-data dir"); });
    b.on_exit([&](Shell&) { exited = true; });
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.shell->run(), 101);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "glowcast: could not resolve app-data dir\n");
  EXPECT_FALSE(exited);
}

TEST(ShellLifecycle, page_calls_wait_until_setup_has_returned) {
  std::vector<std::string> order;
  FakeShell* self = nullptr;
  FakeShell s([&](ShellBuilder& b) {
    b.setup([&](Shell&) -> Result<void> {
      // The dashboard page exists already and asks at once; its call is handled after setup.
      self->fake->call("main", "ping");
      order.push_back("setup done");
      return {};
    });
  });
  self = &s;
  s.commands["ping"] = [&](Invocation& inv) {
    order.push_back("ping");
    inv.reply.resolve(json::Value(true));
    inv.app->quit();
  };
  EXPECT_EQ(s.shell->run(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"setup done", "ping"}));
}

struct TtsSlot {
  int pid = 0;
};

TEST(ShellLifecycle, state_is_one_object_per_type_registered_before_build) {
  auto slot = std::make_shared<TtsSlot>();
  FakeShell s([&](ShellBuilder& b) { b.manage(slot); });
  EXPECT_EQ(s.shell->state<TtsSlot>(), slot);
  EXPECT_FALSE(s.shell->manage(std::make_shared<TtsSlot>()));  // a second registration changes nothing
  EXPECT_EQ(s.shell->state<TtsSlot>(), slot);
  EXPECT_EQ(s.shell->state<int>(), nullptr);
}

}  // namespace
}  // namespace gc::shell_test
