#include "platform/desktop/launcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "base/files.hpp"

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

// Closes every descriptor from `from` up; only async-signal-safe calls, for a forked child about to exec.
void close_from(unsigned from, int keep) {
  auto close_span = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0) == 0) return;
    const long most = ::sysconf(_SC_OPEN_MAX);
    const unsigned end = std::min<unsigned>(last, most > 0 ? static_cast<unsigned>(most - 1) : 1023u);
    for (unsigned fd = first; fd <= end; ++fd) ::close(static_cast<int>(fd));
  };
  if (keep < static_cast<int>(from)) {
    close_span(from, ~0u);
    return;
  }
  close_span(from, static_cast<unsigned>(keep) - 1);
  close_span(static_cast<unsigned>(keep) + 1, ~0u);
}

// Starts the program as a child of ours in a session of its own, with /dev/null for its standard streams and no
// other descriptor of glowcast's: the hub's socket, the data folder's lock and every connection stay ours alone,
// whether or not they were opened close-on-exec. Nothing but the program itself is left behind: no copy of
// glowcast waits for it. Answers its pid once it runs, or the reason it could not be started.
Result<pid_t> start_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("nothing to start");
  reap_ended_programs();
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child reports a failed exec through this pipe; a successful exec closes it (O_CLOEXEC).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(argv[0] + ": " + errno_text(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(argv[0] + ": " + errno_text(err));
  }
  if (child == 0) {
    ::setsid();
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    close_from(3, report[1]);
    ::execvp(args[0], args.data());
    const int err = errno;
    [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  ssize_t got;
  while ((got = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(argv[0] + ": " + errno_text(err));
  }
  return child;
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
