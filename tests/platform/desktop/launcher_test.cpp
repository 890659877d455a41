// What a program started through the launcher holds: none of glowcast's descriptors (a listening socket opened
// without close-on-exec stands for the hub's port, whoever opened it), and no copy of glowcast waits beside it.
#include "platform/desktop/launcher.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/process_state.hpp"
#include "common/temp_dir.hpp"

namespace gc::desktop {
namespace {

namespace fs = std::filesystem;

// A loopback listener without SOCK_CLOEXEC, as a library may open one; answers its fd, port in `port`.
int leaky_listener(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

pid_t ppid_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  char state;
  pid_t ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

TEST(Launcher, a_program_left_running_holds_none_of_our_descriptors_and_no_copy_of_us_waits_for_it) {
  test::TempDir dir("gc-launcher");
  const fs::path pid_file = dir.path() / "pid";
  const fs::path fds_file = dir.path() / "fds";
  for (bool watched : {true, false}) {
    fs::remove(pid_file);
    std::uint16_t port = 0;
    const int listener = leaky_listener(port);
    ASSERT_GE(listener, 0);
    // The program notes which of our descriptors it has, then stays up as a browser would.
    const std::vector<std::string> argv = {
        "sh", "-c",
        "test -e /proc/$$/fd/" + std::to_string(listener) + " && echo inherited > '" + fds_file.string() +
            "'; echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() + ".tmp' '" +
            pid_file.string() + "'; exec sleep 60"};
    if (watched) {
      auto r = launch_and_watch(argv, std::chrono::milliseconds(0));
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_TRUE(launch_detached(argv));
    }
    for (int i = 0; i < 3000 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pid_t program = 0;
    std::ifstream(pid_file) >> program;
    ASSERT_GT(program, 0);
    EXPECT_FALSE(fs::exists(fds_file)) << "the program inherited our socket";
    EXPECT_EQ(ppid_of(program), ::getpid()) << "something stands between us and the program";

    // Our end of the socket closed, the port is free again for a new start, though the program still runs.
    ::close(listener);
    std::uint16_t again = port;
    const int second = leaky_listener(again);
    EXPECT_GE(second, 0) << "port " << port << " is still held";
    if (second >= 0) ::close(second);
    EXPECT_TRUE(test::running(program));
    ::kill(program, SIGKILL);
    EXPECT_TRUE(test::ends_soon(program));
  }
}

}  // namespace
}  // namespace gc::desktop
