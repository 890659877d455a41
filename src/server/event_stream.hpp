#pragma once
// GET /events: one overlay's server-sent-events stream, served on its connection's own thread.

#include <chrono>
#include <functional>
#include <memory>

#include "server/hub.hpp"
#include "server/responses.hpp"
#include "server/socket.hpp"

namespace gc::server {

inline constexpr std::chrono::milliseconds kEventPingInterval{15'000};
// A stream writes at most once per this interval; frames that arrive meanwhile go out together in the next write.
// Below about a thousand frames a second nothing waits; above it, each write carries many frames, which is what
// lets one hub feed hundreds of overlays.
inline constexpr std::chrono::microseconds kEventWriteInterval{1'000};

struct EventStreamOptions {
  std::chrono::milliseconds ping_interval = kEventPingInterval;
  std::chrono::microseconds write_interval = kEventWriteInterval;
  // Told the client's queue once it is registered, so a stopping server can close it.
  std::function<void(std::shared_ptr<SseClientQueue>)> on_registered;
};

// Writes the stream head, registers the client, then writes every queued frame (all that are waiting in one
// write) and a ping after each quiet interval, until a write fails or the fan-out removed the client and its
// queue is drained. Returns false when the stream ended on a failed write.
bool serve_events(Socket& sock, Hub& hub, const AllowOrigin& allow_origin, const EventStreamOptions& options = {});

}  // namespace gc::server
