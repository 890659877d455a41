/*
 * Wraps the system calls that concern the process as a whole: account lookup, environment, exec,
 * signals, threads and a file lock. A stop request travels through one pipe shared by the signal
 * handler and the waiting call, so install_stop_signals has to succeed before wait_for_stop_signal
 * can block on it. Holding the lock means owning an open descriptor, with -1 for none; a move
 * hands it over, so one object closes it.
 */
#include "platform/process/this_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/files.hpp"

namespace gc::process {

namespace {

int stop_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int) {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(stop_pipe[1], &byte, 1);
}

extern "C" void* run_job(void* job) {
  (*static_cast<std::function<void()>*>(job))();
  return nullptr;
}

}  // namespace

std::optional<std::filesystem::path> account_home_folder() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> running_program_file() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

void set_environment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unset_environment(const std::string& name) { ::unsetenv(name.c_str()); }

std::string replace_program(const std::filesystem::path& program, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // execv takes pointers to non-const char but leaves the strings alone. The pointers borrow from
  // `argv`, and the null added after the loop marks the end of the list.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  return errno_text(errno);
}

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

bool install_stop_signals() {
  // The pipe exists before either handler is installed, so a signal cannot reach the handler while
  // the descriptors are still -1.
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return false;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // System calls that a stop signal interrupts are resumed where the kernel allows it, so
  // unrelated code sees fewer EINTR failures.
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void wait_for_stop_signal() {
  char byte = 0;
  // Only an interrupted read is repeated. A successful read takes one byte, so a second signal
  // leaves its own byte for a later call.
  while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> job) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // The thread gets the address of the local `job`, which stays valid because the join below keeps
  // this frame alive. Pthread calls return their error number instead of setting errno, hence
  // errno_text(rc).
  if (rc == 0) rc = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(errno_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // Closing the descriptor gives up the lock held so far; the self-move check keeps an object
    // from dropping its own.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<InstanceLock> InstanceLock::take(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    // Saved first because close may change errno. EWOULDBLOCK is how LOCK_NB reports a lock held
    // elsewhere.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(ErrorKind::already_running, errno_text(err));
    return fail(errno_text(err));
  }
  return InstanceLock(fd);
}

}  // namespace gc::process
