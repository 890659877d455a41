#pragma once
// Loopback ports that fail in a known way, for connection-error tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gc::peers {

// Connections are refused: the port is bound (so nobody else takes it) but nothing listens.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string origin(std::string_view scheme) const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Connections are never completed: the port listens with a queue that one unaccepted connection fills, so the
// kernel drops every further SYN and a client's connect waits until its own time-out.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string origin(std::string_view scheme) const;

 private:
  int listen_fd_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

}  // namespace gc::peers
