// The X11 layer against a real X server of the test's own (Xvfb), with key presses sent by xdotool: a grab sees
// its combination whatever the lock keys say, another client's grab refuses ours, and a release lets it go.
#include <chrono>
#include <condition_variable>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hotkeys/global_shortcuts.hpp"
#include "platform/process/child_process.hpp"
#include "common/private_x_server.hpp"

namespace gc::platform::hotkeys {
namespace {

using test::on_path;
using test::PrivateXServer;

// What the press handler was called with, in order.
class Heard {
 public:
  PressHandler handler() {
    return [this](const Shortcut& s, ShortcutState st) {
      {
        std::lock_guard lock(mutex_);
        events_.emplace_back(shortcut_text(s), st);
      }
      changed_.notify_all();
    };
  }
  // The next event; nothing when none comes within a minute.
  std::optional<std::pair<std::string, ShortcutState>> next() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return !events_.empty(); })) return std::nullopt;
    auto e = events_.front();
    events_.pop_front();
    return e;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::string, ShortcutState>> events_;
};

Shortcut sc(std::string_view text) { return parse_shortcut(text).value(); }

class X11Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    server = PrivateXServer::start();
    ASSERT_TRUE(server) << "Xvfb did not start";
  }
  std::optional<PrivateXServer> server;
};

TEST_F(X11Shortcuts, a_grabbed_combination_is_heard_with_and_without_num_lock_and_others_are_not) {
  auto shortcuts = make_x11_global_shortcuts(server->display());
  Heard heard;
  shortcuts->set_press_handler(heard.handler());
  ASSERT_TRUE(shortcuts->available());
  ASSERT_TRUE(shortcuts->register_shortcut(sc("Control+Shift+F9")));
  ASSERT_TRUE(shortcuts->register_shortcut(sc("Alt+KeyM")));
  // Registering it again changes nothing.
  ASSERT_TRUE(shortcuts->register_shortcut(sc("Alt+KeyM")));

  using E = std::pair<std::string, ShortcutState>;
  // F9 alone and Control+F9 are other combinations: the first event heard is the registered one.
  server->xdotool({"key", "F9", "ctrl+F9", "ctrl+shift+F9"});
  EXPECT_EQ(heard.next(), (E{"Control+Shift+F9", ShortcutState::pressed}));
  EXPECT_EQ(heard.next(), (E{"Control+Shift+F9", ShortcutState::released}));

  server->xdotool({"key", "Num_Lock"});
  server->xdotool({"key", "alt+m"});
  EXPECT_EQ(heard.next(), (E{"Alt+KeyM", ShortcutState::pressed}));
  EXPECT_EQ(heard.next(), (E{"Alt+KeyM", ShortcutState::released}));
  server->xdotool({"key", "Num_Lock", "Caps_Lock", "ctrl+shift+F9", "Caps_Lock"});
  EXPECT_EQ(heard.next(), (E{"Control+Shift+F9", ShortcutState::pressed}));
  EXPECT_EQ(heard.next(), (E{"Control+Shift+F9", ShortcutState::released}));
}

TEST_F(X11Shortcuts, another_programs_grab_refuses_ours_until_it_lets_go) {
  auto first = make_x11_global_shortcuts(server->display());
  auto second = make_x11_global_shortcuts(server->display());
  ASSERT_TRUE(first->register_shortcut(sc("Control+Shift+F9")));
  ASSERT_TRUE(first->register_shortcut(sc("Control+KeyK")));

  auto refused = second->register_shortcut(sc("Control+Shift+F9"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Control+Shift+F9 is already taken by another program");
  // The refused combination left none of its lock-key variants behind: the first program still holds them all,
  // and the second can take a free one.
  ASSERT_TRUE(second->register_shortcut(sc("Control+Shift+F10")));

  ASSERT_TRUE(first->unregister_all());
  ASSERT_TRUE(second->register_shortcut(sc("Control+Shift+F9")));
  ASSERT_TRUE(second->register_shortcut(sc("Control+KeyK")));
  // And now the first is the one refused.
  auto back = first->register_shortcut(sc("Control+KeyK"));
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message, "Control+KeyK is already taken by another program");

  Heard heard;
  second->set_press_handler(heard.handler());
  server->xdotool({"key", "ctrl+k"});
  EXPECT_EQ(heard.next(), (std::pair<std::string, ShortcutState>{"Control+KeyK", ShortcutState::pressed}));
}

TEST(X11ShortcutsWithoutDisplay, every_call_says_why_there_are_no_global_shortcuts) {
  struct Case {
    std::string display, display_env, wayland_env, error;
  };
  const std::vector<Case> cases = {
      {"", "", "", "global shortcuts need an X11 display, and DISPLAY is not set"},
      {"", "", "wayland-0", "global shortcuts need X11, and this Wayland session has no X display"},
      {":987", "", "", "could not connect to the X display :987"},
      {"", ":987", "", "could not connect to the X display :987"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display + "|" + c.display_env + "|" + c.wayland_env);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (!c.display_env.empty()) ::setenv("DISPLAY", c.display_env.c_str(), 1);
    if (!c.wayland_env.empty()) ::setenv("WAYLAND_DISPLAY", c.wayland_env.c_str(), 1);
    auto shortcuts = make_x11_global_shortcuts(c.display);
    auto available = shortcuts->available();
    ASSERT_FALSE(available);
    EXPECT_EQ(available.error().message, c.error);
    auto registered = shortcuts->register_shortcut(sc("F9"));
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message, c.error);
    auto cleared = shortcuts->unregister_all();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().message, c.error);
  }
}

}  // namespace
}  // namespace gc::platform::hotkeys
