#pragma once
// OBS WebSocket 5 client: one blocking, synchronous session per `ObsClient`.
//
//   auto client = GC_TRY(obs::connect_obs("127.0.0.1", 4455, password));
//   auto data = GC_TRY(obs::obs_request(client, "GetVersion", json::Value::object()));
//
// The client subscribes to no events, has no reader thread and never reconnects on its own: whoever holds it
// decides what an error means by its text (obs_session.hpp). One thread at a time uses a client.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::obs {

// Longest silence while a frame is awaited.
inline constexpr std::chrono::milliseconds kObsReadTimeout{6'000};
// JSON messages one request reads before it gives up on its response.
inline constexpr int kObsMaxMessagesPerRequest = 20;

struct ObsConnectOptions {
  // TCP connect and upgrade together: a peer that accepts and never answers ends here instead of hanging.
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds read_timeout = kObsReadTimeout;
};

class ObsClient {
 public:
  ObsClient(websocket::Connection socket, std::chrono::milliseconds read_timeout)
      : socket_(std::move(socket)), read_timeout_(read_timeout) {}
  ObsClient(ObsClient&&) noexcept = default;
  ObsClient& operator=(ObsClient&&) noexcept = default;
  ObsClient(const ObsClient&) = delete;
  ObsClient& operator=(const ObsClient&) = delete;

  // The number the next request id carries: 1 right after the handshake.
  [[nodiscard]] std::uint64_t request_counter() const { return request_counter_; }

 private:
  friend Result<void> obs_send_message(ObsClient&, const json::Value&);
  friend Result<json::Value> obs_read_message(ObsClient&);
  friend Result<json::Value> obs_request(ObsClient&, std::string_view, const json::Value&);
  friend Result<ObsClient> connect_obs(std::string_view, std::uint16_t, std::string_view, const ObsConnectOptions&);

  websocket::Connection socket_;
  std::chrono::milliseconds read_timeout_;
  std::uint64_t request_counter_ = 1;
};

// Opens a session: upgrade on "/", Hello, Identify (with the authentication string when OBS asks for one),
// Identified. The password never appears in an error text.
[[nodiscard]] Result<ObsClient> connect_obs(std::string_view host, std::uint16_t port, std::string_view password,
                                            const ObsConnectOptions& options = {});

// One request; answers its `responseData` ({} when the response has none).
[[nodiscard]] Result<json::Value> obs_request(ObsClient& client, std::string_view request_type,
                                              const json::Value& request_data);

[[nodiscard]] Result<void> obs_send_message(ObsClient& client, const json::Value& message);
// The next JSON text message; pings are answered and other frames skipped on the way.
[[nodiscard]] Result<json::Value> obs_read_message(ObsClient& client);

// What a session makes of OBS's messages, apart from the socket. The Identify that answers a Hello (with the
// authentication string when OBS asks for one); errors as connect_obs.
[[nodiscard]] Result<json::Value> identify_for_hello(const json::Value& hello, std::string_view password);
// True for the Identified message.
[[nodiscard]] bool is_identified(const json::Value& message);
// For the RequestResponse of request `id`: its `responseData` ({} when it has none) or "OBS: <comment>"; nothing for
// every other message.
[[nodiscard]] std::optional<Result<json::Value>> response_to(const json::Value& message, std::string_view id);

// Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)), as protocol 5 defines it.
[[nodiscard]] std::string obs_auth_response(std::string_view password, std::string_view salt,
                                            std::string_view challenge);

}  // namespace gc::obs
