// A notification reaches a real notification service (dunst on a private session bus, under the suite's X
// display) through libnotify opened on first use, and the service shows it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/desktop/notifications.hpp"

namespace {

// Standard output of a shell command, without the last line end.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool on_path(const char* program) { return output_of(std::string("command -v ") + program).size() > 0; }

class RealNotificationService : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "dunst needs an X display";
    for (const char* program : {"dbus-daemon", "dbus-send", "dunst", "dunstctl"})
      if (!on_path(program)) GTEST_SKIP() << program << " is not installed";
    // Address and process id, one line each.
    const std::string started = output_of("dbus-daemon --config-file=" GC_SOURCE_DIR
                                          "/scripts/session-bus.conf --fork --print-address=1 --print-pid=1");
    const auto line_end = started.find('\n');
    ASSERT_NE(line_end, std::string::npos) << started;
    address_ = started.substr(0, line_end);
    bus_pid_ = std::stoi(started.substr(line_end + 1));
    env_ = "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' ";
    dunst_pid_ = std::stoi(output_of(env_ + "dunst >/dev/null 2>&1 & echo $!"));
    // Until dunst owns the name (bounded, so a dunst that cannot start fails the test instead of hanging it).
    for (int i = 0; i < 200 && !service_owned(); ++i) ::usleep(50 * 1000);
    ASSERT_TRUE(service_owned()) << "dunst did not take the notification service name";
  }
  void TearDown() override {
    if (dunst_pid_ > 0) ::kill(dunst_pid_, SIGTERM);
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
  }
  bool service_owned() {
    return output_of(env_ + "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null")
               .ends_with("boolean true");
  }

  std::string address_, env_;
  int bus_pid_ = -1, dunst_pid_ = -1;
};

TEST_F(RealNotificationService, a_notification_is_shown_by_the_service) {
  // In a child: libnotify and GDBus keep process-wide state, and the test process never joins the private bus.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    auto shown = gc::desktop::show_notification("glowcast", "glowcast - Twitch login expired", "Reconnect Twitch.");
    if (!shown) std::fprintf(stderr, "%s\n", shown.error().message.c_str());
    ::_exit(shown ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(output_of(env_ + "dunstctl count displayed"), "1");
}

}  // namespace
