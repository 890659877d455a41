#pragma once
// The hub's routes on the local server core: the core has read the head and checked the Host; this routes the
// request, reads a body where a route takes one, and answers. The event stream is the only connection that lives on
// after its answer has begun.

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

namespace gc::server {

struct RouteConfig {
  Hub* hub = nullptr;
  std::filesystem::path root;  // canonical data root
  std::string music_player_origin{kDefaultMusicPlayerOrigin};
  // Origins besides the hub's own that are answered with Access-Control-Allow-Origin (the dashboard's pages: the
  // desktop window's scheme, the browser shell's address).
  std::vector<std::string> extra_local_origins{std::string(kDashboardPageOrigin)};
  // The browser shell's origin ("http://127.0.0.1:<port>"), answered on GET /dashboard to any loopback page: a
  // dashboard tab left at an older address finds the new one there. Empty: the route is a file lookup as any other.
  std::string dashboard_origin;
  // The mark of the data folder whose dashboard that is, named beside the origin: a tab of another data folder's
  // glowcast does not follow it.
  std::string dashboard_folder;
  RequestLimits limits;
  // The whole request (head and body) must arrive within this time; a connection that sends nothing is closed.
  std::chrono::milliseconds request_timeout{30'000};
  // A write that makes no progress for this long ends the connection.
  std::chrono::milliseconds send_timeout{60'000};
  std::chrono::milliseconds ping_interval = kEventPingInterval;
  Printer print = print_to_stdout;
};

// Answers one request whose head the core has read (its reader is a HubHeadReader); `hub_port` is the port the hub
// listens on. Loop thread.
void handle_request(const std::shared_ptr<platform::local_http::Exchange>& ex, const RouteConfig& config,
                    std::uint16_t hub_port);

}  // namespace gc::server
