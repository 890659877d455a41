#pragma once
// This process as the operating system sees it: the account's home folder, the environment, the stop signals, a
// thread with a stack of a given size, a lock that one process at a time holds, and replacing the running program
// with a newer file. The folders above call these instead of the system.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace gc::process {

// The home folder the account database names for the user running the program (HOME is the caller's to read first).
[[nodiscard]] std::optional<std::filesystem::path> account_home_folder();
// The file of the running program, as the system has it open (none when it cannot say).
[[nodiscard]] std::optional<std::filesystem::path> running_program_file();
// A regular file this user may run.
[[nodiscard]] bool is_executable_file(const std::filesystem::path& path);

void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// Runs `program` in place of this process with `argv` (argv[0] first). Returns only when that failed: the system's
// reason ("No such file or directory").
[[nodiscard]] std::string replace_program(const std::filesystem::path& program, const std::vector<std::string>& argv);

// Writes to a peer that went away fail as errors instead of ending the process.
void ignore_broken_pipes();
// SIGINT and SIGTERM only note the request: the handler writes one byte to a pipe, which is safe whatever thread it
// runs on (libraries start threads of their own before main, so no signal mask can cover them all). False when the
// handlers could not be installed.
[[nodiscard]] bool install_stop_signals();
// Blocks until a stop signal came; one that came earlier is waiting already.
void wait_for_stop_signal();

// Runs `job` on a new thread whose stack is `stack_bytes` and waits for it to end. Error: the system's reason when
// no such thread can be made.
[[nodiscard]] Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> job);

// An exclusive advisory lock on a file (created 0600 when missing), held while the object lives. The descriptor is
// closed on exec, so a program started in place of this one takes the lock again.
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Errors: ErrorKind::already_running when another open file holds the lock, else the system's reason.
  [[nodiscard]] static Result<InstanceLock> take(const std::filesystem::path& file);

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace gc::process
