#pragma once
// GET /events: one overlay's server-sent-events stream, written by the server's event loop.

#include <chrono>
#include <memory>

#include "platform/local_http/server.hpp"
#include "server/hub.hpp"
#include "server/responses.hpp"

namespace gc::server {

inline constexpr std::chrono::milliseconds kEventPingInterval{15'000};

// Registers the client and hands the connection to the loop: the stream head and ": connected", then every queued
// frame (all that are waiting go out in one write) and a ping after each quiet interval, until the reader leaves, a
// write stalls, or the fan-out removed the client and its queue is drained. The client then leaves the list.
void serve_events(platform::local_http::Exchange& ex, Hub& hub, const AllowOrigin& allow_origin,
                  std::chrono::milliseconds ping_interval = kEventPingInterval);

}  // namespace gc::server
