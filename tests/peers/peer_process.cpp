/*
 * Runs a node script as a child process and talks to it over two pipes: text lines go to its stdin
 * and JSON event lines come back on its stdout. start spawns the child and hands it out after a
 * "listening" event has supplied the port. wait_for searches the queue of parsed events first and
 * has read_event fetch more until one matches or the deadline passes. Bytes of an unfinished line
 * stay in buffer_ and unmatched events in pending_, so a later call still finds them.
 */
#include "peers/peer_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace gc::peers {
namespace {

using Clock = std::chrono::steady_clock;

// An empty GC_NODE counts as unset; posix_spawnp then looks the plain name up on PATH.
std::string node_program() {
  const char* override_path = std::getenv("GC_NODE");
  return override_path && *override_path ? override_path : "node";
}

}  // namespace

std::string peer_file(std::string_view name) { return std::string(GC_PEERS_DIR) + "/" + std::string(name); }

Result<std::unique_ptr<PeerProcess>> PeerProcess::start(std::string_view script, std::vector<std::string> args,
                                                       std::chrono::milliseconds start_timeout) {
  // A peer that has gone must not take the test down with SIGPIPE on the next write to its stdin.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return fail(std::string("pipe: ") + std::strerror(errno));
  }

  std::vector<std::string> argv_text{node_program(), peer_file(script)};
  for (auto& a : args) argv_text.push_back(std::move(a));
  // These pointers refer into argv_text, so it must be complete before they are taken and must
  // outlive the spawn.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies on 0 and 1 lose O_CLOEXEC, while the original pipe descriptors close at exec. The
  // child therefore holds no write end of its own stdin and sees end of file when the parent
  // closes it.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid, which is what lets stop() signal the
  // whole group as -pid_.
  posix_spawnattr_setpgroup(&attr, 0);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // posix_spawnp returns the error number rather than setting errno.
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return fail("could not start " + argv_text[0] + ": " + std::strerror(rc));
  }

  // From here the object owns the process and both descriptors, so the failure return below kills
  // and reaps the child through the destructor.
  std::unique_ptr<PeerProcess> peer(new PeerProcess());
  peer->pid_ = pid;
  peer->stdin_fd_ = in_pipe[1];
  peer->stdout_fd_ = out_pipe[0];
  auto listening = peer->wait_for("listening", start_timeout);
  if (!listening || !(*listening)["port"].is_number_unsigned())
    return fail("peer " + std::string(script) + " did not report its port");
  peer->port_ = static_cast<std::uint16_t>((*listening)["port"].get<unsigned>());
  return peer;
}

PeerProcess::~PeerProcess() { stop(); }

void PeerProcess::stop() {
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Each handle goes back to -1 once released, so the destructor finds nothing left to do after
    // an explicit stop().
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    ::close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

std::string PeerProcess::origin(std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

bool PeerProcess::send_line(std::string_view line) {
  if (stdin_fd_ < 0) return false;
  std::string text(line);
  text.push_back('\n');
  // A pipe may accept part of the text, so done counts the bytes written and the loop resumes from
  // there.
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(stdin_fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool PeerProcess::read_event(Clock::time_point deadline) {
  while (true) {
    // Buffered lines are used up before any read: a chunk holding three event lines serves three
    // calls without touching the pipe.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      auto value = json::json_from_text(line);
      // Stray output (a library's warning) is not an event.
      if (!value || !value->is_object()) continue;
      pending_.push_back(std::move(*value));
      return true;
    }
    if (stdout_fd_ < 0) return false;
    // Past the deadline it still takes what the peer has already written: a wait of 0 ms sees every event so far.
    auto left = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{stdout_fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(stdout_fd_);
      stdout_fd_ = -1;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<json::Value> PeerProcess::wait_for(std::string_view name, std::chrono::milliseconds timeout) {
  return wait_for([name](const json::Value& e) { return e.value("event", std::string()) == name; }, timeout);
}

std::optional<json::Value> PeerProcess::wait_for(const std::function<bool(const json::Value&)>& accept,
                                                 std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Carried over between reads, so accept sees each queued event once per call. With two
  // non-matching events queued it stops at 2, and the next pass starts with the newly read third
  // one.
  std::size_t checked = 0;
  while (true) {
    for (; checked < pending_.size(); ++checked) {
      if (accept(pending_[checked])) {
        json::Value found = std::move(pending_[checked]);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(checked));
        return found;
      }
    }
    if (!read_event(deadline)) return std::nullopt;
  }
}

}  // namespace gc::peers
