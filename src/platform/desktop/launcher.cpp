#include "platform/desktop/launcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"

namespace gc::desktop {

bool has_control_character(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

Result<void> launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("nothing to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec closes it (O_CLOEXEC).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(argv[0] + ": " + errno_text(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(argv[0] + ": " + errno_text(err));
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int err = errno;
      [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::close(devnull);
    }
    ::execvp(args[0], args.data());
    int err = errno;
    [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got;
  while ((got = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) return fail(argv[0] + ": " + errno_text(err));
  return {};
}

}  // namespace gc::desktop

namespace gc::desktop {

Result<std::optional<int>> launch_and_watch(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty()) return fail("nothing to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // child (reaped at once) -> watcher (own session, re-parented) -> program. The watcher waits for the program and
  // writes {0, errno} when it could not be started or {1, exit status} when it ended; nobody is left for us to reap.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(argv[0] + ": " + errno_text(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(argv[0] + ": " + errno_text(err));
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t watcher = ::fork();
    if (watcher != 0) ::_exit(watcher < 0 ? 1 : 0);
    // The watcher and the program it starts keep none of glowcast's standard streams: a pipe reading glowcast's
    // output ends with glowcast, not with the browser it opened.
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::close(devnull);
    }
    int exec_report[2];
    if (::pipe2(exec_report, O_CLOEXEC) != 0) ::_exit(1);
    const pid_t program = ::fork();
    if (program == 0) {
      ::close(report[1]);
      ::close(exec_report[0]);
      ::execvp(args[0], args.data());
      int err = errno;
      [[maybe_unused]] auto n = ::write(exec_report[1], &err, sizeof err);
      ::_exit(127);
    }
    ::close(exec_report[1]);
    int message[2] = {0, errno};
    if (program > 0) {
      int err = 0;
      ssize_t got;
      while ((got = ::read(exec_report[0], &err, sizeof err)) < 0 && errno == EINTR) {
      }
      int status = 0;
      while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
      }
      if (got == static_cast<ssize_t>(sizeof err)) {
        message[1] = err;
      } else {
        message[0] = 1;
        message[1] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    [[maybe_unused]] auto n = ::write(report[1], message, sizeof message);
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  pollfd watch{report[0], POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + limit;
  int message[2] = {0, 0};
  ssize_t got = -1;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const int ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) got = ::read(report[0], message, sizeof message);
    break;
  }
  ::close(report[0]);
  if (got != static_cast<ssize_t>(sizeof message)) return std::optional<int>();  // still running (or unknowable)
  if (message[0] == 0) return fail(argv[0] + ": " + errno_text(message[1]));
  return std::optional<int>(message[1]);
}

}  // namespace gc::desktop
