#pragma once
// Child processes: started from an argument vector (never through a shell), each in its own process group so the
// whole tree can be ended at once, with stdin/stdout/stderr as pipes read line by line.
//
// Every child that is still running is listed in a process-wide registry; `end_all_children()` kills and reaps them
// all, which the program calls on its way out so no child outlives it.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace gc::process {

namespace detail {
struct ChildState;
}

enum class Stdio { Null, Pipe, Inherit };

struct SpawnOptions {
  std::vector<std::string> argv = {};  // argv[0] is the program: a path, or a name looked up in PATH
  std::optional<std::filesystem::path> cwd = {};
  std::vector<std::pair<std::string, std::string>> env_set = {};  // added to (or replacing in) the inherited environment
  std::vector<std::string> env_unset = {};
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
  // A program that is not glowcast's to end (a desktop helper): it runs in a session of its own instead of a process
  // group, and end_all_children() leaves it alone. Its handle still ends it unless released.
  bool own_session = false;
};

// How a reaped child ended.
struct ExitStatus {
  int code = -1;    // exit code when it exited, else -1
  int signal = 0;   // the signal that ended it, else 0
  bool exited() const { return signal == 0; }
};

// Reads one file descriptor line by line. Lines end at LF; a CR before it is dropped. A line longer than
// `max_line` bytes is handed out in pieces of that size so outside output cannot grow memory without bound.
class LineReader {
 public:
  explicit LineReader(int fd, std::size_t max_line = 1 << 20) : fd_(fd), max_line_(max_line) {}
  // Blocks until a whole line is there; nothing at end of stream (a last line without LF is still returned).
  std::optional<std::string> next_line();

 private:
  int fd_;
  std::size_t max_line_;
  std::string buf_;
  bool eof_ = false;
};

// A run to its end with both output streams captured whole, as bytes.
struct CapturedRun {
  ExitStatus status;
  std::string out;
  std::string err;
};

class Child {
 public:
  [[nodiscard]] static Result<Child> spawn(const SpawnOptions& options);
  // Starts the program (stdin empty, stdout and stderr piped whatever `options` says), drains both pipes side by
  // side so a child that fills one never stalls, and reaps it. Error: spawn's text.
  [[nodiscard]] static Result<CapturedRun> run_to_end(SpawnOptions options);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child still running when its handle goes is killed with its group and reaped.
  ~Child();

  pid_t pid() const;  // also the id of its process group
  // Gives the child up without ending it: the caller reaps the pid answered.
  [[nodiscard]] pid_t release();

  // Line readers of the piped streams; nothing when that stream is not a pipe. Each may be used from its own thread.
  std::optional<std::string> read_stdout_line();
  std::optional<std::string> read_stderr_line();

  [[nodiscard]] Result<void> write_stdin(std::string_view bytes);
  void close_stdin();

  // Reaps the child when it has ended, without waiting.
  std::optional<ExitStatus> try_wait();
  // Waits for the child to end and reaps it.
  ExitStatus wait();
  // Sends SIGKILL to the child's whole process group (no-op once reaped).
  void kill();
  // kill() then wait(): the child and its group are gone when this returns.
  ExitStatus kill_and_wait();

 private:
  explicit Child(std::unique_ptr<detail::ChildState> state);
  std::unique_ptr<detail::ChildState> state_;
};

// The system's reason in a spawn error ("No such file or directory"), without "could not start {program}: ", for
// callers that name the program their own way.
[[nodiscard]] std::string start_failure_reason(const Error& error, std::string_view program);

// Kills the process group of every child still running and reaps them. Safe to call more than once and from any
// thread; children spawned afterwards are tracked again.
void end_all_children();

// Number of children currently tracked (started and not yet reaped).
std::size_t live_child_count();

}  // namespace gc::process
