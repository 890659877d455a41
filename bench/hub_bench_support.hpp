#pragma once
// Pieces shared by the hub benchmarks: a loopback connection, a whole send, and the alert-sized frame they post.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace gc::bench {

inline int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// An alert-sized frame (about 170 bytes) stamped with its send time.
inline std::string make_frame(std::uint64_t seq, std::uint64_t ns) {
  return R"({"capability":"alert","event":"follow","eventId":"bench-)" + std::to_string(seq) +
         R"(","source":"twitch","vars":{"name":"benchmark_viewer","platform":"twitch"},"ns":)" + std::to_string(ns) +
         "}";
}

}  // namespace gc::bench
