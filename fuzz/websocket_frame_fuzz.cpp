// What a WebSocket server sends the program's client: the answer to the upgrade and the frames after it (text,
// binary, fragments, pings, close frames, lengths and masks of every form). A loopback server of this process
// answers each connection with the input: its first NUL-separated piece is the answer's head, where "{accept}"
// stands for the Sec-WebSocket-Accept the request calls for, and the rest is sent as it is; then it closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_input.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace {

struct Answer {
  std::mutex mutex;
  std::string head;
  std::string frames;
};

Answer& answer() {
  static Answer* a = new Answer;  // never destroyed: the server thread still looks at it at exit
  return *a;
}

std::string accept_for(std::string_view request) {
  constexpr std::string_view kName = "sec-websocket-key:";
  std::string lower(request);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const std::size_t at = lower.find(kName);
  if (at == std::string::npos) return {};
  std::size_t from = at + kName.size();
  while (from < request.size() && request[from] == ' ') ++from;
  const std::size_t end = request.find("\r\n", from);
  const std::string key = std::string(request.substr(from, end - from)) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One connection: the request head, the answer, then what the client still sends until it hangs up.
void serve(int fd) {
  timeval wait{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  std::string head, frames;
  {
    std::lock_guard lock(answer().mutex);
    head = answer().head;
    frames = answer().frames;
  }
  const std::string accept = accept_for(request);
  for (std::size_t at; (at = head.find("{accept}")) != std::string::npos;) head.replace(at, 8, accept);
  send_all(fd, head);
  send_all(fd, frames);
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

const std::string& server_address() {
  static const std::string address = [] {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
      std::perror("websocket fuzz server");
      std::abort();
    }
    std::thread([listener] {
      for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) serve(fd);
      }
    }).detach();
    return "ws://127.0.0.1:" + std::to_string(ntohs(where.sin_port)) + "/ws";
  }();
  return address;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = gc::fuzz::input_parts(input, 2);
  {
    std::lock_guard lock(answer().mutex);
    answer().head.assign(parts[0]);
    answer().frames.assign(parts[1]);
  }
  gc::websocket::ConnectOptions options;
  options.subprotocols = {"chat"};
  options.max_redirects = 0;  // a Location may name any host: ws_url_fuzz reads those
  options.connect_timeout = std::chrono::seconds(5);
  options.close_timeout = std::chrono::milliseconds(100);
  options.max_message_bytes = 1 << 16;
  auto connection = gc::websocket::Connection::open(server_address(), options);
  if (!connection) return 0;
  for (int i = 0; i < 64; ++i) {
    auto read = connection->read(std::chrono::seconds(5));
    if (!read || read->kind == gc::websocket::ReadKind::closed || read->kind == gc::websocket::ReadKind::nothing_yet)
      break;
  }
  return 0;
}
