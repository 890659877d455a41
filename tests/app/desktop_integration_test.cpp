// The desktop commands on Linux: which addresses reach the opener and with which arguments, what the file manager
// is shown, the autostart entry written and removed, and notifications without a notification service.
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/desktop_integration.hpp"
#include "common/temp_dir.hpp"
#include "platform/desktop/launcher.hpp"
#include "platform/desktop/notifications.hpp"

namespace gc::app {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An xdg-open of our own first on PATH: it writes each argument on a line of its own, then "end".
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log_.string()
                                     << "'; done\necho end >> '" << log_.string() << "'\n";
    fs::permissions(bin_ / "xdg-open", fs::perms(0755));
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  // The opener runs detached: wait (bounded) until it has written `count` runs.
  std::vector<std::string> runs(std::size_t count) {
    for (int i = 0; i < 3000; ++i) {
      std::vector<std::string> out;
      std::istringstream lines(slurp(log_));
      std::string line, run;
      while (std::getline(lines, line)) {
        if (line == "end") {
          out.push_back(run);
          run.clear();
        } else {
          run += (run.empty() ? "" : "|") + line;
        }
      }
      if (out.size() >= count) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  test::TempDir dir_{"gc-desktop"};
  fs::path bin_ = dir_.path() / "bin";
  fs::path log_ = dir_.path() / "opened.log";
  std::string saved_path_;
};

TEST_F(FakeOpener, only_web_addresses_reach_the_opener_as_one_argument) {
  struct Case {
    std::string url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"https://www.twitch.tv/directory", true},
      {"http://", true},
      {"https://a.example/x?y=1&z=$(reboot)", true},
      {"HTTPS://a.example", false},
      {"mailto:me@a.example", false},
      {" https://a.example", false},
      {"a.example", false},
      {"", false},
      {"file:///etc/passwd", false},
      {"https://a.example/\nsecond-line", false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    auto r = open_external(c.url);
    EXPECT_EQ(r.has_value(), c.opens) << c.url;
    if (c.opens) {
      expected.push_back(c.url);
    } else {
      EXPECT_EQ(r.error().message, kOnlyHttpText) << c.url;
    }
  }
  EXPECT_EQ(runs(expected.size()), expected);
}

TEST_F(FakeOpener, without_an_opener_the_browser_cannot_be_opened) {
  setenv("PATH", dir_.path().c_str(), 1);  // no xdg-open here
  auto r = open_external("https://a.example");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "could not open the browser (xdg-open: No such file or directory)");
}

TEST_F(FakeOpener, an_opener_that_fails_fails_the_command) {
  struct Case {
    int status;
    std::string error;  // empty: opened
  };
  const std::vector<Case> cases = {
      {0, ""},
      {3, "could not open the browser (xdg-open found no program to open web addresses)"},
      {4, "could not open the browser (xdg-open: the browser did not start)"},
      {1, "could not open the browser (xdg-open ended with status 1)"},
  };
  for (const auto& c : cases) {
    // As xdg-open does without a desktop to ask: a line on standard error and a status.
    std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit "
                                     << c.status << "\n";
    auto r = open_external("https://a.example");
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.status;
    } else {
      ASSERT_FALSE(r) << c.status;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

TEST(Launcher, a_program_still_running_after_the_wait_is_left_running) {
  auto r = desktop::launch_and_watch({"sleep", "3"}, std::chrono::milliseconds(0));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  auto ended = desktop::launch_and_watch({"sh", "-c", "exit 7"}, std::chrono::seconds(30));
  ASSERT_TRUE(ended && ended->has_value());
  EXPECT_EQ(**ended, 7);
}

TEST_F(FakeOpener, reveal_shows_the_folder_that_holds_the_file_and_never_fails) {
  const fs::path file = dir_.path() / "clips and more" / "clip 1.mp4";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  reveal_file(file.string());
  reveal_file((dir_.path() / "missing folder" / "gone.mp4").string());  // still answered, shown as its folder
  reveal_file("bad\npath");                                             // nothing reaches the opener
  EXPECT_EQ(runs(2), (std::vector<std::string>{file.parent_path().string(),
                                               (dir_.path() / "missing folder").string()}));
}

TEST(Autostart, the_entry_is_written_quoted_read_back_and_removed) {
  test::TempDir dir("gc-autostart");
  desktop::AutostartEntry entry;
  entry.file = dir.path() / "config" / "autostart" / "app.glowcast.glowcast.desktop";
  entry.program = "/opt/glow cast/bin/glow\"cast$1\\x%";
  EXPECT_FALSE(autostart_status(entry));
  auto on = set_autostart(entry, true);
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_TRUE(*on);
  EXPECT_TRUE(autostart_status(entry));
  EXPECT_EQ(slurp(entry.file),
            "[Desktop Entry]\nType=Application\nName=glowcast\n"
            "Exec=\"/opt/glow cast/bin/glow\\\\\"cast\\\\$1\\\\\\\\x%%\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  auto off = set_autostart(entry, false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  EXPECT_FALSE(fs::exists(entry.file));
  EXPECT_TRUE(set_autostart(entry, false));  // already off

  // A registration that cannot be written: the Part's prefix with the reason.
  std::ofstream(dir.path() / "blocker") << "a file where the folder should be";
  entry.file = dir.path() / "blocker" / "autostart" / "x.desktop";
  auto blocked = set_autostart(entry, true);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("couldn't enable autostart: ")) << blocked.error().message;
  EXPECT_FALSE(autostart_status(entry));
}

TEST(Notifications, without_a_notification_service_the_answer_comes_at_once) {
  // No session bus at all: the call fails with its text instead of waiting on D-Bus.
  const char* saved = getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string keep = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/gc-test-bus", 1);
  const auto started = std::chrono::steady_clock::now();
  auto r = notify_desktop(nullptr, "glowcast - Twitch login expired",
                          "Your alerts stopped. Open glowcast and click Reconnect Twitch.");
  const auto took = std::chrono::steady_clock::now() - started;
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, desktop::kNoNotificationServiceText);
  EXPECT_LT(took, std::chrono::seconds(20));  // D-Bus's own wait would be 25 s
}

}  // namespace
}  // namespace gc::app
