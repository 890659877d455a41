#pragma once
// One connection of the local server: read the request head, check the Host, route, answer, close. The event
// stream is the only connection that lives on after its answer has begun.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/event_stream.hpp"
#include "server/http_request.hpp"
#include "server/hub.hpp"
#include "server/local_origin.hpp"
#include "server/socket.hpp"

namespace gc::server {

struct RouteConfig {
  Hub* hub = nullptr;
  std::filesystem::path root;  // canonical data root
  std::string music_player_origin{kDefaultMusicPlayerOrigin};
  // Origins besides loopback ones that are answered with Access-Control-Allow-Origin (the dashboard's own pages).
  std::vector<std::string> extra_local_origins{std::string(kDashboardPageOrigin)};
  RequestLimits limits;
  // The whole request (head and body) must arrive within this time; a connection that sends nothing is closed.
  std::chrono::milliseconds request_timeout{30'000};
  // A write that makes no progress for this long ends the connection.
  std::chrono::milliseconds send_timeout{60'000};
  std::chrono::milliseconds ping_interval = kEventPingInterval;
  std::chrono::microseconds write_interval = kEventWriteInterval;
  Printer print = print_to_stdout;
};

// Handles the one request of an accepted connection. `on_stream` is told the queue of an event stream once it is
// registered (the server closes them when it stops).
void handle_connection(Socket sock, const RouteConfig& config,
                       const std::function<void(std::shared_ptr<SseClientQueue>)>& on_stream = {});

}  // namespace gc::server
