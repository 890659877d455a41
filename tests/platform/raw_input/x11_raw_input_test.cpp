// The X11 layer against a real X server of the test's own (Xvfb), played by xdotool: keys arrive as the Windows
// keyboard records of those keys, buttons and wheel notches as button flags, relative motion as steps, whichever
// window has the focus (here: none of ours).
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/private_x_server.hpp"
#include "platform/raw_input/raw_input.hpp"

namespace gc::platform::raw_input {
namespace {

using test::on_path;
using test::PrivateXServer;

class X11RawInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    server = PrivateXServer::start();
    ASSERT_TRUE(server) << "Xvfb did not start";
    auto opened = make_x11_raw_input(server->display())->open();
    ASSERT_TRUE(opened) << opened.error().message;
    capture = std::move(*opened);
  }

  // Records until `count` have come (or ten seconds have passed: a broken capture fails, it does not hang).
  std::vector<RawRecord> take(std::size_t count) {
    std::vector<RawRecord> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      auto drained = capture->drain(got);
      EXPECT_TRUE(drained) << drained.error().message;
      if (!drained) break;
      if (*drained == 0) capture->wait(std::chrono::milliseconds(50));
    }
    return got;
  }

  std::optional<PrivateXServer> server;
  std::unique_ptr<RawInputCapture> capture;
};

TEST_F(X11RawInputTest, keys_arrive_as_the_windows_records_of_those_keys_down_then_up) {
  struct Case {
    const char* keysym;
    KeyboardRecord down;
  };
  const Case cases[] = {
      {"a", {'A', 0x1E, 0}},
      {"Shift_R", {0x10, 0x36, 0}},
      {"Control_R", {0x11, 0x1D, kKeyE0}},
      {"KP_Enter", {0x0D, 0x1C, kKeyE0}},
      {"Print", {0x2C, 0x37, kKeyE0}},
      {"F12", {0x7B, 0x58, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    server->xdotool({"key", c.keysym});
    KeyboardRecord up = c.down;
    up.flags |= kKeyBreak;
    // xdotool holds left Shift or Control around the right-hand ones; those are other keys' records.
    std::vector<RawRecord> of_this_key;
    for (const auto& r : take(c.down.vkey == 0x10 || c.down.vkey == 0x11 ? 4 : 2)) {
      const auto* key = std::get_if<KeyboardRecord>(&r);
      if (key && key->make_code == c.down.make_code && (key->flags & kKeyE0) == (c.down.flags & kKeyE0))
        of_this_key.push_back(r);
    }
    EXPECT_EQ(of_this_key, (std::vector<RawRecord>{c.down, up}));
  }
}

TEST_F(X11RawInputTest, buttons_and_wheel_notches_arrive_as_button_flags) {
  struct Case {
    const char* button;
    std::vector<RawRecord> want;
  };
  const Case cases[] = {
      {"1", {MouseRecord{0, kLeftDown}, MouseRecord{0, kLeftUp}}},
      {"3", {MouseRecord{0, kRightDown}, MouseRecord{0, kRightUp}}},
      {"2", {MouseRecord{0, kMiddleDown}, MouseRecord{0, kMiddleUp}}},
      {"8", {MouseRecord{0, kButton4Down}, MouseRecord{0, kButton4Up}}},
      {"9", {MouseRecord{0, kButton5Down}, MouseRecord{0, kButton5Up}}},
      // One notch is one record; the wheel's release carries nothing.
      {"4", {MouseRecord{0, kWheel, kWheelDelta}}},
      {"5", {MouseRecord{0, kWheel, -kWheelDelta}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    server->xdotool({"click", c.button});
    EXPECT_EQ(take(c.want.size()), c.want);
  }
}

TEST_F(X11RawInputTest, relative_motion_arrives_as_steps) {
  server->xdotool({"mousemove_relative", "--", "7", "-3"});
  EXPECT_EQ(take(1), (std::vector<RawRecord>{MouseRecord{0, 0, 0, 7, -3}}));
}

TEST(X11RawInput, says_why_without_a_display) {
  EXPECT_EQ(make_x11_raw_input(":989")->open().error().message, "could not connect to the X display :989");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string saved_display = display ? display : "", saved_wayland = wayland ? wayland : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(make_x11_raw_input()->open().error().message, "raw input needs an X11 display, and DISPLAY is not set");
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  EXPECT_EQ(make_x11_raw_input()->open().error().message,
            "raw input needs X11, and this Wayland session has no X display");
  if (display) ::setenv("DISPLAY", saved_display.c_str(), 1);
  if (wayland) ::setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1); else ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace gc::platform::raw_input
