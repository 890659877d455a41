#include "peers/loopback_ports.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace gc::peers {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// Binds a TCP socket to 127.0.0.1 on a port the system picks.
int bound_socket(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("loopback port");
    std::abort();
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // getsockname has replaced the 0 asked for with the kernel's choice, in network byte order.
  port = ntohs(addr.sin_port);
  return fd;
}

std::string origin_of(std::string_view scheme, std::uint16_t port) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

}  // namespace

RefusingPort::RefusingPort() { fd_ = bound_socket(port_); }
RefusingPort::~RefusingPort() { ::close(fd_); }
std::string RefusingPort::origin(std::string_view scheme) const { return origin_of(scheme, port_); }

UnansweredPort::UnansweredPort() {
  listen_fd_ = bound_socket(port_);
  ::listen(listen_fd_, 0);
  // A backlog of 0 holds one connection; this blocking connect completes and fills it.
  int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(port_);
  if (::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("filling the listen queue");
    std::abort();
  }
  // Stays open and is never accepted, so it occupies the queue until the destructor closes it.
  fillers_.push_back(filler);
}

UnansweredPort::~UnansweredPort() {
  for (int fd : fillers_) ::close(fd);
  ::close(listen_fd_);
}

std::string UnansweredPort::origin(std::string_view scheme) const { return origin_of(scheme, port_); }

}  // namespace gc::peers
