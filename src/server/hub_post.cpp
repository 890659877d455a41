/*
 * Delivers a JSON frame to a hub by the cheapest route its address allows. post_to_hub splits on
 * the address: a plain loopback one goes to post_to_local_hub, which tries the in-process handover
 * first and opens a socket only when that declines; any other goes through the shared HTTP client.
 * The socket route writes one request, reads until the peer closes and judges the answer by its
 * status line alone.
 */
#include "server/hub_post.hpp"

#include <array>
#include <charconv>
#include <string>

#include "platform/http/http_client.hpp"
#include "platform/local_http/loopback_socket.hpp"
#include "server/overlay_server.hpp"

namespace gc::server {

namespace {

constexpr std::string_view kPrefix = "http://127.0.0.1:";
// An answer longer than this is not the hub's acknowledgement; reading stops there.
constexpr std::size_t kAnswerCap = 64 * 1024;

// "HTTP/1.x NNN ..." at the start of the answer.
std::optional<int> status_of(std::string_view answer) {
  // The status digits stand at offsets 9 to 11, so twelve characters are the least that can be
  // parsed: "HTTP/1.1 200" just fits. Checking the size before indexing keeps the reads inside the
  // answer.
  if (!answer.starts_with("HTTP/1.") || answer.size() < 12 || answer[8] != ' ') return std::nullopt;
  int code = 0;
  const char* digits = answer.data() + 9;
  auto [end, ec] = std::from_chars(digits, digits + 3, code);
  // All three characters must be digits: "HTTP/1.1 20 OK" stops after two and counts as no status.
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
  auto socket = platform::local_http::LoopbackSocket::connect(port, patience);
  if (!socket) return fail(origin + ": Connection Failed: " + socket.error().message);

  std::string request = "POST ";
  request.append(path);
  request.append(" HTTP/1.1\r\nHost: 127.0.0.1:");
  request.append(std::to_string(port));
  request.append("\r\nContent-Type: application/json\r\nContent-Length: ");
  request.append(std::to_string(body.size()));
  // "Connection: close" is what lets the loop below use the end of the stream as the end of the
  // answer, without reading the answer's own length.
  request.append("\r\nConnection: close\r\n\r\n");
  request.append(body);
  if (auto sent = socket->send_all(request); !sent) return fail(origin + ": Network Error: " + sent.error().message);

  // The hub closes after its answer; a read that fails or times out ends it too.
  std::string answer;
  std::array<char, 1024> chunk;
  while (answer.size() < kAnswerCap) {
    auto n = socket->receive(chunk);
    // A failed read is an error only while nothing has arrived; after that, the bytes already held
    // decide the outcome through their status line.
    if (!n && answer.empty()) return fail(origin + ": Network Error: " + n.error().message);
    if (!n || *n == 0) break;
    answer.append(chunk.data(), *n);
  }
  const auto status = status_of(answer);
  if (!status) return fail(origin + ": Bad Status: no status line");
  if (*status >= 400) return fail(origin + ": status code " + std::to_string(*status));
  return *status;
}

Result<void> post_to_local_hub(unsigned short port, std::string_view path, std::string_view body,
                               std::chrono::milliseconds patience) {
  // True means the frame was handed over in process, so posting it again over the socket would
  // deliver it twice.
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
