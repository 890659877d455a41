#pragma once
// The EventSub listener: one WebSocket session after another for the signed-in broadcaster, ten subscriptions per
// session, notifications turned into alerts published to the hub (`FrameSink::publish_alert`) and into
// `ListenerEvent` reports.
//
// Everything runs on the listener thread. The socket is read in short steps, so a stop takes effect within a
// quarter second, and a session that stays silent for longer than the welcome's keepalive time (plus a margin) is
// treated as a broken connection and replaced. The sign-in is shared (sign_in_holder.hpp): each connection uses the
// current token, the loop keeps the hourly validate going, and a renewal never drops a socket whose subscriptions
// are enabled. After a suspend the socket must show a message within its keepalive window, else it is rebuilt. A notification whose message id was already handled (Twitch may
// deliver one twice) is dropped, so it fires one alert only.

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <variant>
#include <vector>

#include "app/flags.hpp"
#include "base/json.hpp"
#include "base/random.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"
#include "listener/listener_event.hpp"
#include "listener/twitch_auth.hpp"

namespace gc::listener {

// One subscription of every session.
struct SubscriptionType {
  std::string_view type;
  std::string_view version;
  std::vector<std::string_view> condition;  // keys, each set to the broadcaster's user id
  std::string_view scope = {};              // the scope Twitch requires for it (none: empty)
};
[[nodiscard]] const std::vector<SubscriptionType>& subscription_table();

// How a session ended without an error.
struct Reconnect {
  std::string address;
};
struct Closed {
  bool was_connected = false;  // its subscriptions had been enabled
};
struct Stopped {};
// The access token must be renewed (revoked, or every subscription refused with 401).
struct TokenExpired {};
using SessionOutcome = std::variant<Reconnect, Closed, Stopped, TokenExpired>;

// What the dashboard says about the listener's connection: "connected" only while subscriptions are enabled on a
// socket whose last message came within its keepalive window, "reconnecting" while it recovers, "sign in again"
// once Twitch refused the refresh token.
enum class LinkState { connected, reconnecting, sign_in_again };
[[nodiscard]] std::string_view link_state_word(LinkState state);

// An alert for the hub: its word and variables (still holding `_event_id` when the event had an id).
struct HubAlert {
  std::string event;
  json::Value vars;
};

// The alert of a notification, or nothing for types without one (and a gift-flagged "channel.subscribe").
[[nodiscard]] std::optional<HubAlert> event_to_hub(std::string_view subscription_type, const json::Value& event);

// The `AlertPayload` posted for an alert: `_event_id` moved to `eventId`.
[[nodiscard]] json::Value alert_payload(const HubAlert& alert);

// Message ids already handled, the newest `capacity` of them.
class RecentMessageIds {
 public:
  explicit RecentMessageIds(std::size_t capacity = 1024) : capacity_(capacity) {}
  // True the first time an id is offered; an empty id is always new.
  bool first_time(const std::string& id);

 private:
  std::size_t capacity_;
  std::deque<std::string> order_;
  std::set<std::string, std::less<>> seen_;
};

// The seams of the listener. Production defaults are the real ones.
struct ListenerOptions {
  // The EventSub address of a fresh connection; empty: `http::endpoints().twitch_eventsub` + "/ws".
  std::string default_address;
  // The monotonic clock (silences, waits), the wall clock (a suspend is the wall clock running ahead) and the wait
  // step between connections (250 ms, its sleep). Unset: program_clock().
  const Clock* clock = nullptr;
  [[nodiscard]] const Clock& time() const { return clock ? *clock : program_clock(); }
  // How long one socket read waits before the stop flag and the silence are looked at again.
  std::chrono::milliseconds read_step{250};
  // Silence beyond the keepalive time that still counts as a live connection.
  std::chrono::seconds keepalive_margin{5};
  // The silence bound before the welcome names one.
  std::chrono::seconds default_keepalive{10};
  // The wall clock running this much further than the monotonic one between two looks is a suspend.
  std::chrono::seconds suspend_gap{20};
  // The back-off's random source (nothing: the system's).
  RandomSource* random = nullptr;
  // Every change of the connection's state, with a text for the streamer.
  std::function<void(LinkState, const std::string& text)> link;
  // Where the alerts go: the program's hub unless a test gives its own.
  server::FrameSink* frames = &server::process_frame_sink();
  // The alert line "  → fired <word>", with its line feed (unset: standard output).
  std::function<void(std::string_view)> print_out;
  DeviceLoginOptions sign_in = default_device_login_options();
};

// Publishes the alert (alert_payload) to the options' frames and prints its line.
void fire_event(const HubAlert& alert, const ListenerOptions& options);

// A notification message of the socket: its alert published, and its report (a raid, the stream
// going on- or offline, a power-up, a redemption, or the alert that was fired).
void handle_notification(const json::Value& message, const ListenerCallback& report, const ListenerOptions& options);

// One connection, from the handshake to its end. `session` is brought up to the sign-in's current token before
// the subscriptions are made (a 401 renews it once, sign_in_holder.hpp).
[[nodiscard]] Result<SessionOutcome> eventsub_session(const std::string& address, TwitchSession& session,
                                                      const std::filesystem::path& token_path, const app::Flag& stop,
                                                      const ListenerCallback& report, RecentMessageIds& recent,
                                                      const ListenerOptions& options);

// Sessions until the stop flag (nothing) or Twitch's refusal of the refresh token (`sign_in_refused`, "REAUTH:
// Twitch login expired: ..."). Outages are waited out with the back-off (backoff.hpp); the sign-in is kept up to date meanwhile.
[[nodiscard]] Result<void> eventsub_loop(TwitchSession session, const std::filesystem::path& token_path,
                                         const app::Flag& stop, const ListenerCallback& report,
                                         const ListenerOptions& options);

// Sign-in, `authorized`, then the loop.
[[nodiscard]] Result<void> run_listener(std::string_view client_id, const std::filesystem::path& token_path,
                                        const app::Flag& stop, const ListenerCallback& report,
                                        const ListenerOptions& options = {});

}  // namespace gc::listener
