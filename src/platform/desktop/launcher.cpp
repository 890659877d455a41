#include "platform/desktop/launcher.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "base/files.hpp"
#include "platform/process/child_process.hpp"

namespace gc::desktop {

bool has_control_character(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

namespace {

// Programs left running when their caller stopped waiting. They are glowcast's children until they end, so each
// later launch reaps those that have; whatever still runs at exit passes to init, which reaps it.
std::mutex g_left_mutex;
std::vector<pid_t> g_left_running;

void reap_ended_programs() {
  std::lock_guard lock(g_left_mutex);
  std::erase_if(g_left_running, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

void leave_running(pid_t pid) {
  std::lock_guard lock(g_left_mutex);
  g_left_running.push_back(pid);
}

// Starts the program as a child of ours in a session of its own, with /dev/null for its standard streams and no
// other descriptor of glowcast's: the hub's socket, the data folder's lock and every connection stay ours alone.
// Nothing but the program itself is left behind, and it is not ended with glowcast's own children at exit. Answers
// its pid once it runs, or the reason it could not be started.
Result<pid_t> start_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("nothing to start");
  reap_ended_programs();
  auto child = process::Child::spawn({.argv = argv,
                                      .stdin_mode = process::Stdio::Null,
                                      .stdout_mode = process::Stdio::Null,
                                      .stderr_mode = process::Stdio::Null,
                                      .own_session = true});
  if (!child) return fail(argv[0] + ": " + process::start_failure_reason(child.error(), argv[0]));
  return child->release();
}

// Waits up to `limit` for the child to end: its exit status, or nothing while it still runs.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (pidfd >= 0) ::close(pidfd);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0 && errno != EINTR) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd watch{pidfd, POLLIN, 0};
      (void)::poll(&watch, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return std::nullopt;
}

}  // namespace

Result<void> launch_detached(const std::vector<std::string>& argv) {
  leave_running(GC_TRY(start_program(argv)));
  return {};
}

Result<std::optional<int>> launch_and_watch(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  const pid_t pid = GC_TRY(start_program(argv));
  auto ended = wait_for_exit(pid, limit);
  if (!ended) leave_running(pid);
  return ended;
}

}  // namespace gc::desktop
