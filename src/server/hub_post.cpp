#include "server/hub_post.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/http/http_client.hpp"
#include "server/overlay_server.hpp"

namespace gc::server {

namespace {

constexpr std::string_view kPrefix = "http://127.0.0.1:";
// An answer longer than this is not the hub's acknowledgement; reading stops there.
constexpr std::size_t kAnswerCap = 64 * 1024;

// A socket that closes itself. Plain blocking calls: the kernel's time-outs bound each of them (Asio's blocking
// reads would wait on past SO_RCVTIMEO).
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

void set_patience(int fd, std::chrono::milliseconds patience) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(patience.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((patience.count() % 1000) * 1000);
  // On Linux the send time-out also bounds a blocking connect.
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// errno as the reader sees it; a time-out reads as one.
std::string reason() {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return "timed out";
  return std::strerror(errno);
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// "HTTP/1.x NNN ..." at the start of the answer.
std::optional<int> status_of(std::string_view answer) {
  if (!answer.starts_with("HTTP/1.") || answer.size() < 12 || answer[8] != ' ') return std::nullopt;
  int code = 0;
  const char* digits = answer.data() + 9;
  auto [end, ec] = std::from_chars(digits, digits + 3, code);
  if (ec != std::errc() || end != digits + 3) return std::nullopt;
  return code;
}

}  // namespace

std::optional<unsigned short> loopback_hub_port(std::string_view hub) {
  if (!hub.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = hub.substr(kPrefix.size());
  unsigned port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535)
    return std::nullopt;
  return static_cast<unsigned short>(port);
}

Result<int> post_to_loopback_hub(unsigned short port, std::string_view path, std::string_view body,
                                 std::chrono::milliseconds patience) {
  const std::string origin = std::string(kPrefix) + std::to_string(port);
  Socket socket;
  if (socket.fd() < 0) return fail(origin + ": Connection Failed: " + reason());
  set_patience(socket.fd(), patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(origin + ": Connection Failed: " + reason());

  std::string request = "POST ";
  request.append(path);
  request.append(" HTTP/1.1\r\nHost: 127.0.0.1:");
  request.append(std::to_string(port));
  request.append("\r\nContent-Type: application/json\r\nContent-Length: ");
  request.append(std::to_string(body.size()));
  request.append("\r\nConnection: close\r\n\r\n");
  request.append(body);
  if (!send_all(socket.fd(), request)) return fail(origin + ": Network Error: " + reason());

  // The hub closes after its answer; a read that fails or times out ends it too.
  std::string answer;
  std::array<char, 1024> chunk;
  while (answer.size() < kAnswerCap) {
    const ssize_t n = ::recv(socket.fd(), chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && answer.empty()) return fail(origin + ": Network Error: " + reason());
    if (n <= 0) break;
    answer.append(chunk.data(), static_cast<std::size_t>(n));
  }
  const auto status = status_of(answer);
  if (!status) return fail(origin + ": Bad Status: no status line");
  if (*status >= 400) return fail(origin + ": status code " + std::to_string(*status));
  return *status;
}

Result<void> post_to_local_hub(unsigned short port, std::string_view path, std::string_view body,
                               std::chrono::milliseconds patience) {
  if (post_to_own_hub(port, path, body)) return {};
  GC_TRY_VOID(post_to_loopback_hub(port, path, body, patience));
  return {};
}

Result<void> post_to_hub(std::string_view hub, std::string_view path, std::string_view body,
                         std::chrono::milliseconds patience) {
  if (auto port = loopback_hub_port(hub)) return post_to_local_hub(*port, path, body, patience);
  // One client for every producer: each request has its own handle, so threads share it freely.
  static const http::Client client{http::ClientOptions{}};
  std::string url(hub);
  url.append(path);
  auto posted = client.send(http::Request::post(std::move(url)).with_body(std::string(body), "application/json"));
  if (!posted) return fail(posted.error().message);
  return {};
}

}  // namespace gc::server
