#pragma once
// The application side of the tip sockets: start, stop and query one socket per provider in
// ChatState.donation_feeds; each socket's reports become "donations" dashboard events, and a tip at or above the
// streamer's clip threshold (obs.json `clip_on_tip_min`) also saves a replay clip.

#include <functional>
#include <string>
#include <string_view>

#include "chat/chat_state.hpp"
#include "base/result.hpp"
#include "chat/chat_status.hpp"
#include "chat/donation_socket.hpp"
#include "chat/feed_payloads.hpp"

namespace gc::chat {

struct DonationEnvironment {
  EventSink emit;
  // Where the sockets publish their tips: the program's hub unless a test gives its own.
  server::FrameSink* frames = &server::process_frame_sink();
  FeedSeams seams;
  // The smallest tip that saves a replay clip (0 or less: off); read at every tip.
  std::function<double()> clip_threshold;
  // Starts a replay-clip save on a thread of its own; empty where no OBS integration is wired.
  std::function<void()> save_replay_clip;
};

// The "donations" payload of one report ({kind, provider, ...}, keys ascending).
[[nodiscard]] json::Value donation_event_payload(std::string_view provider_key, const DonationEvent& event);

// Errors: "unknown tip provider: <provider as sent>", "paste your socket token first".
[[nodiscard]] Result<void> donations_start(ChatState& state, const DonationEnvironment& env,
                                           std::string_view provider, std::string_view token);
// Only the full provider words match here ("se" and "sl" find nothing).
void donations_stop(ChatState& state, std::string_view provider);
[[nodiscard]] bool donations_running(ChatState& state, std::string_view provider);

}  // namespace gc::chat
