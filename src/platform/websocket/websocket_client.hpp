#pragma once
// Blocking WebSocket client (ws and wss) for one thread at a time.
//
//   auto conn = GC_TRY(websocket::Connection::open("wss://host/ws", options));
//   GC_TRY_VOID(conn.send_text("hello"));
//   auto got = GC_TRY(conn.read(std::chrono::seconds(2)));   // ReadKind::nothing_yet when nothing came in time
//
// A read that runs out of time is "nothing yet", never an error, and never loses a frame that was partly received:
// the read stays pending and the next call carries on with the same bytes. Pings are answered at once with a pong of
// the same payload (and reported, so a caller can count them as traffic). A close frame from the server is
// `ReadKind::closed` with its code and reason; a connection that ends without one is an error.
//
// Certificates and host names are always verified (SNI for names); the trusted authorities come from
// `http::trusted_ca_file()` unless the options name a file. Error texts name scheme, host and explicit port only:
// "<origin>: <kind>: <detail>", kind one of "Bad URL", "Unknown Scheme", "Dns Failed", "Connection Failed",
// "Bad Status", "Too Many Redirects", "Bad Redirect", "Network Error".

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace gc::websocket {

struct ConnectOptions {
  std::vector<std::pair<std::string, std::string>> headers;  // extra handshake headers
  std::vector<std::string> subprotocols;                     // offered in Sec-WebSocket-Protocol, in order
  int max_redirects = 3;                                     // 3xx answers to the upgrade that may be followed
  // Resolving, TCP, TLS and the upgrade together; a peer that accepts and never answers ends here.
  std::chrono::milliseconds connect_timeout{15'000};
  // A send or close that cannot get its bytes out for this long fails and drops the connection.
  std::chrono::milliseconds write_timeout{15'000};
  // How long close() waits for the server's close frame before it drops the connection anyway.
  std::chrono::milliseconds close_timeout{2'000};
  std::optional<std::string> ca_file;  // PEM bundle; nothing = http::trusted_ca_file()
  std::size_t max_message_bytes = 64u << 20;
  std::string user_agent = "glowcast";
};

enum class ReadKind { nothing_yet, text, binary, ping, pong, closed };

struct ReadResult {
  ReadKind kind = ReadKind::nothing_yet;
  std::string data;               // message bytes, or the ping/pong payload
  std::uint16_t close_code = 0;   // for `closed`: the server's code; 1005 when its close frame had none
  std::string close_reason;
};

class Connection {
 public:
  [[nodiscard]] static Result<Connection> open(std::string_view url, const ConnectOptions& options = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  // Drops the TCP connection without a closing handshake.
  ~Connection();

  // Waits at most `timeout` (forever when nothing) for the next message or control frame.
  [[nodiscard]] Result<ReadResult> read(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  [[nodiscard]] Result<void> send_text(std::string_view text);
  [[nodiscard]] Result<void> send_binary(std::string_view bytes);
  // Closing handshake: sends a close frame and waits (close_timeout at most) for the server's; then drops the
  // connection. Messages still arriving meanwhile are discarded. Closing a closed connection succeeds.
  [[nodiscard]] Result<void> close(std::uint16_t code = 1000, std::string_view reason = {});

  // False once the server closed, the connection failed, or close() ran.
  [[nodiscard]] bool is_open() const;
  // The subprotocol the server agreed to ("" when none).
  [[nodiscard]] const std::string& subprotocol() const;
  // The address finally connected to (after redirects).
  [[nodiscard]] const std::string& url() const;

  struct Impl;

 private:
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace gc::websocket
