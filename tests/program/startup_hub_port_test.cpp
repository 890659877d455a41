#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dashboard_events.hpp"
#include "program/startup.hpp"
#include "program/startup_program.hpp"

namespace gc::app {
namespace {

// Holds a loopback port the way another program would: bound and listening, for the rest of the process.
std::uint16_t hold_a_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) return 0;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);  // the descriptor stays open on purpose
}

TEST(StartupHubPort, a_taken_hub_port_does_not_hold_up_start_up) {
  const std::uint16_t taken = hold_a_loopback_port();
  ASSERT_NE(taken, 0);

  std::mutex m;
  std::condition_variable cv;
  std::vector<json::Value> hub_events;
  std::vector<std::string> error_lines;
  bool registered = false;
  ScopedDashboardSink sink([&](std::string_view name, std::string payload) -> Result<void> {
    std::lock_guard lock(m);
    if (name == "hub") hub_events.push_back(json::Value::parse(payload));
    cv.notify_all();
    return {};
  });

  StartupSteps s;
  s.resolve_app_paths = [] { return AppPaths{"/tmp/gc-hub-port-test", "/tmp/gc-hub-port-test/tts/server.py", ""}; };
  s.start_hub = hub_start_step(taken, [&](std::string_view line) {
    std::lock_guard lock(m);
    error_lines.emplace_back(line);
  });
  s.register_app_state = [&](std::shared_ptr<AppState>) { registered = true; };

  // Start-up returns while the hub still waits for its port on its own thread.
  ASSERT_TRUE(setup_app(s));
  EXPECT_TRUE(registered);

  // The hub did try the port and reports that it is waiting for it.
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return !hub_events.empty(); }));
  EXPECT_EQ(hub_events.front().value("kind", ""), "waiting");
  EXPECT_EQ(hub_events.front().value("addrInUse", false), true);
  // ...and the terminal is told, in the words a streamer reads, before the dashboard event goes out.
  EXPECT_EQ(error_lines, std::vector<std::string>{port_in_use_line(taken)});
  EXPECT_EQ(port_in_use_line(4747), "glowcast: port 4747 is in use; the overlay server will start when it is free");
}

}  // namespace
}  // namespace gc::app
