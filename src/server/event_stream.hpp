#pragma once
// GET /events: one reader's server-sent-events stream (an overlay's, or a dashboard page's), written by the server's event loop.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_http/server.hpp"
#include "server/hub.hpp"
#include "server/responses.hpp"

namespace gc::server {

inline constexpr std::chrono::milliseconds kEventPingInterval{15'000};

// Registers the client and hands the connection to the loop: the stream head and ": connected", then every queued
// frame (all that are waiting go out in one write) and a ping after each quiet interval, until the reader leaves, a
// write stalls, or the fan-out removed the client and its queue is drained. The client then leaves the list.
// `overlay` false for a dashboard page's own stream; the query's `skip` and `changed` kinds (Hub::register_client).
// The reader's last event id (the Last-Event-ID header, else the query's `lastEventId`, which a page that opens its
// stream anew gives itself) puts the fresh alerts it missed first in its queue (Hub::alerts_missed_since).
void serve_events(platform::local_http::Exchange& ex, Hub& hub, const AllowOrigin& allow_origin,
                  std::chrono::milliseconds ping_interval = kEventPingInterval, bool overlay = true,
                  std::string_view target = "/events", const std::optional<std::string>& last_event_id = {});

// The value of one parameter of the query; empty without it.
[[nodiscard]] std::string query_value(std::string_view target, std::string_view parameter);

// The kinds listed in one parameter of the query: GET /events?skip=<kind>,<kind>&changed=<kind> (none without it).
[[nodiscard]] std::vector<std::string> query_kinds(std::string_view target, std::string_view parameter);

}  // namespace gc::server
