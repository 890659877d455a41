#pragma once
// Streamlabs and StreamElements tips over their Socket.IO sockets: just enough Engine.IO and Socket.IO to join the
// default namespace and stay joined, every tip published to the hub as an alert and reported. Both generations of
// server are met: an Engine.IO 4 server (Socket.IO 3 and later) pings and waits for the join; an Engine.IO 3
// server (Socket.IO 2, what both services document) joins the client itself and waits for the client's
// pings. Hosts come from http::endpoints().streamlabs_socket and .streamelements_socket.
//
// The Streamlabs token travels in the socket address; no error text or report ever contains the address.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/flags.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "chat/feed_contract.hpp"

namespace gc::chat {

enum class DonationProvider { StreamElements, Streamlabs };

[[nodiscard]] std::string_view provider_display_name(DonationProvider p);
// The registry key: "streamelements" or "streamlabs".
[[nodiscard]] std::string_view provider_key(DonationProvider p);
// Trimmed, lower-cased: "se"/"streamelements", "sl"/"streamlabs".
[[nodiscard]] std::optional<DonationProvider> parse_donation_provider(std::string_view text);

struct DonationTip {
  std::string name;
  double amount = 0;
  std::string message;
  std::string currency;
};

struct DonationStatus {
  std::string text;
};
struct DonationConnected {};
struct DonationTipReport {
  std::string name;
  double amount = 0;
};
struct DonationError {
  std::string text;
};
using DonationEvent = std::variant<DonationStatus, DonationConnected, DonationTipReport, DonationError>;
using DonationCallback = std::function<void(const DonationEvent&)>;

// Engine.IO / Socket.IO text packets.
enum class PacketKind { Open, Ping, Pong, Connect, Event, Other };
struct SocketPacket {
  PacketKind kind = PacketKind::Other;
  std::string_view payload;  // for Event: from the first "[" to the end
};
// The open packet's pingInterval + pingTimeout in milliseconds; nothing when the packet does not carry both.
[[nodiscard]] std::optional<std::int64_t> parse_open_packet(std::string_view text);

// The heartbeat terms of an open packet that carries both numbers. `maxPayload` is sent by Engine.IO 4 servers only.
struct OpenTerms {
  std::int64_t ping_interval_ms = 0;
  std::int64_t ping_timeout_ms = 0;
  bool engine_io_4 = false;
};
[[nodiscard]] std::optional<OpenTerms> parse_open_terms(std::string_view text);

// Who keeps one connection alive. An Engine.IO 4 server pings and the client answers; an Engine.IO 3 server waits
// for the client's "2" every pingInterval and answers "3". A server that has neither said it is Engine.IO 4 nor
// pinged by pingInterval + half its pingTimeout after the open packet (an Engine.IO 3 server drops the client at
// pingInterval + pingTimeout) is pinged from then on; a ping unanswered for pingTimeout means a dead connection.
class EngineIoHeartbeat {
 public:
  enum class Step { Nothing, SendPing, Dead };
  void opened(const OpenTerms& terms, std::int64_t now_ms);
  void server_pinged() { server_drives_ = true; }
  void ponged(std::int64_t now_ms);
  // What to do now; after SendPing the ping counts as sent.
  [[nodiscard]] Step step(std::int64_t now_ms);
  // When `step` has something to do next; nothing while the server drives the heartbeat.
  [[nodiscard]] std::optional<std::int64_t> next_step_at() const;

 private:
  std::optional<OpenTerms> terms_;
  bool server_drives_ = false;
  std::int64_t next_ping_at_ = 0;
  std::optional<std::int64_t> ping_sent_at_;
};
[[nodiscard]] SocketPacket parse_packet_kind(std::string_view text);
// An array whose first element is a string: (name, second element or null).
[[nodiscard]] std::optional<std::pair<std::string, json::Value>> parse_socket_event(std::string_view payload);
// The tips of one event: StreamElements' `data` is one, every entry of Streamlabs' `message` list is one.
[[nodiscard]] std::vector<DonationTip> parse_donation_event(DonationProvider provider, std::string_view name,
                                                            const json::Value& data);
// What StreamElements says to a token it does not take (its `unauthorized` event); the feed ends on it.
inline constexpr std::string_view kStreamElementsRefusedText = "StreamElements refused the token: paste a new one";
[[nodiscard]] double parse_tip_amount(const json::Value* amount);
[[nodiscard]] std::string parse_tip_currency(const json::Value* currency);

// The compact body posted to /fire for a tip: {"event":"tip","vars":{"amount","currency","message","name"}}.
[[nodiscard]] json::Value tip_alert_body(const DonationTip& tip);

// Fails with "paste your <Provider> socket token first" for a blank token; otherwise runs until the stop flag.
[[nodiscard]] Result<void> run_donation_socket(DonationProvider provider, std::string_view token,
                                               server::FrameSink& frames,
                                               const app::Flag& stop, const DonationCallback& report,
                                               const FeedSeams& seams = {});

}  // namespace gc::chat
