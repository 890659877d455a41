#pragma once
// A connected TCP socket owned by one connection thread: blocking writes with a send time-out, reads bounded by a
// deadline, and a closing sequence that lets the peer read the answer even when part of its request was never read.

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

namespace gc::server {

// Lets another thread shut a socket down (to stop a server) without racing its owner closing the descriptor, which
// the system could hand out again at once.
struct SocketGuard {
  std::mutex mu;
  int fd = -1;
  bool closed = false;
  void shutdown_if_open();
};

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd, std::shared_ptr<SocketGuard> guard = {}) : fd_(fd), guard_(std::move(guard)) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.fd_), guard_(std::move(other.guard_)) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

  // A write that makes no progress for this long fails (a peer that stopped reading never holds a thread for ever).
  // Applied by the first write that could block: a long answer, or a stream (prepare_stream).
  void set_send_timeout(std::chrono::milliseconds timeout) { send_timeout_ = timeout; }
  // For answers written in several pieces (event streams, files): no waiting on small segments, time-out now.
  void prepare_stream();

  // Writes everything; false on any failure.
  [[nodiscard]] bool write_all(std::string_view bytes);
  // Writes every buffer in order with as few system calls as the kernel allows; false on any failure.
  [[nodiscard]] bool write_all(std::span<iovec> buffers);

  enum class ReadStatus { data, eof, timed_out, failed };
  struct ReadResult {
    ReadStatus status;
    std::size_t bytes;
  };
  // Reads what is available, waiting until the deadline at most.
  [[nodiscard]] ReadResult read_some(char* buf, std::size_t size, std::chrono::steady_clock::time_point deadline);

  // Ends the connection after an answer: stops sending, discards what the peer still sends for a short while (so
  // the peer is not reset before it reads the answer), then closes.
  void close_after_answer();
  void close();

 private:
  void apply_send_timeout();

  int fd_ = -1;
  std::shared_ptr<SocketGuard> guard_;
  std::chrono::milliseconds send_timeout_{0};
  bool send_timeout_applied_ = false;
};

}  // namespace gc::server
