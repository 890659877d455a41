#pragma once
// GET /events: one overlay's server-sent-events stream, served on its connection's own thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "server/hub.hpp"
#include "server/responses.hpp"
#include "server/socket.hpp"

namespace gc::server {

inline constexpr std::chrono::milliseconds kEventPingInterval{15'000};
// A stream writes at most once per interval; frames that arrive meanwhile go out together in the next write. The
// interval grows with the number of streams so that all of them together wake about 100,000 times a second at most
// (each wake and write is a context switch and a system call): 1 ms up to 100 streams, 5 ms from 500. Below that
// rate of frames nothing waits; above it, each write carries many frames.
inline constexpr std::chrono::microseconds kEventWriteInterval{1'000};
inline constexpr std::chrono::microseconds kEventWriteIntervalPerStream{10};
inline constexpr std::chrono::microseconds kEventWriteIntervalMax{5'000};

[[nodiscard]] std::chrono::microseconds event_write_interval(std::size_t streams, std::chrono::microseconds floor);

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
