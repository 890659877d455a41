#pragma once
// A blocking TCP connection to 127.0.0.1, each call bounded by the kernel's time-outs: connect, send and receive
// each wait at most the patience given (Asio's blocking reads would wait on past SO_RCVTIMEO).

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace gc::platform::local_http {

// Errors are the system's reason ("Connection refused"); a call that ran out of patience says "timed out".
class LoopbackSocket {
 public:
  [[nodiscard]] static Result<LoopbackSocket> connect(unsigned short port, std::chrono::milliseconds patience);
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&&) = delete;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket();

  // All of `bytes`; a peer that went away is an error, never a signal.
  [[nodiscard]] Result<void> send_all(std::string_view bytes);
  // Up to `buffer.size()` bytes; 0 once the peer has closed.
  [[nodiscard]] Result<std::size_t> receive(std::span<char> buffer);

 private:
  explicit LoopbackSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace gc::platform::local_http
