#pragma once
// The raw-socket poster for tests that speak HTTP to a hub on loopback, as the programs outside glowcast do (the
// music player, the TikTok helper, Stream Deck): one connection per post, "Connection: close", the answer read to
// its end.

#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/local_http/loopback_socket.hpp"

namespace gc::test {

namespace hub_poster_detail {

// "HTTP/1.x NNN ..." at the start of the answer.
inline std::optional<int> status_of(std::string_view answer) {
  if (!answer.starts_with("HTTP/1.") || answer.size() < 12 || answer[8] != ' ') return std::nullopt;
  int code = 0;
  const char* digits = answer.data() + 9;
  auto [end, ec] = std::from_chars(digits, digits + 3, code);
  if (ec != std::errc() || end != digits + 3) return std::nullopt;
  return code;
}

}  // namespace hub_poster_detail

// POSTs `body` as JSON to `path` on 127.0.0.1:`port` and reads the answer to its end. Answers the status code below
// 400. Errors: "http://127.0.0.1:<port>: Connection Failed: <reason>", "...: Network Error: <reason>" (send or
// read), "...: Bad Status: no status line", "...: status code <n>". Sending, and then each read, waits at most
// `patience`.
inline Result<int> post_to_loopback_hub(unsigned short port, std::string_view path, std::string_view body,
                                        std::chrono::milliseconds patience = std::chrono::seconds(15)) {
  // An answer longer than this is not the hub's acknowledgement; reading stops there.
  constexpr std::size_t kAnswerCap = 64 * 1024;
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  auto socket = platform::local_http::LoopbackSocket::connect(port, patience);
  if (!socket) return fail(origin + ": Connection Failed: " + socket.error().message);

  std::string request = "POST ";
  request.append(path);
  request.append(" HTTP/1.1\r\nHost: 127.0.0.1:");
  request.append(std::to_string(port));
  request.append("\r\nContent-Type: application/json\r\nContent-Length: ");
  request.append(std::to_string(body.size()));
  request.append("\r\nConnection: close\r\n\r\n");
  request.append(body);
  if (auto sent = socket->send_all(request); !sent) return fail(origin + ": Network Error: " + sent.error().message);

  // The hub closes after its answer; a read that fails or times out ends it too.
  std::string answer;
  std::array<char, 1024> chunk;
  while (answer.size() < kAnswerCap) {
    auto n = socket->receive(chunk);
    if (!n && answer.empty()) return fail(origin + ": Network Error: " + n.error().message);
    if (!n || *n == 0) break;
    answer.append(chunk.data(), *n);
  }
  const auto status = hub_poster_detail::status_of(answer);
  if (!status) return fail(origin + ": Bad Status: no status line");
  if (*status >= 400) return fail(origin + ": status code " + std::to_string(*status));
  return *status;
}

}  // namespace gc::test
