#pragma once
// Who may talk to the local server. Three separate rules:
// - Loopback names in the Host header: 127.0.0.1, localhost, any *.localhost name, [::1], with any valid port. A
//   request naming any other host is refused before anything else, which stops pages on rebinding domains from
//   reaching the hub.
// - The origins that get Access-Control-Allow-Origin: the hub's own (loopback names on its own port) and the
//   dashboard's pages.
// - The POST routes' own origin classes: local (no Origin, or exactly http://127.0.0.1 or http://localhost on
//   kHubPort), null, and the companion music player's one https origin.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_http/loopback.hpp"

namespace gc::server {

// The companion music player's web origin (scheme and host, compared exactly).
inline constexpr std::string_view kDefaultMusicPlayerOrigin = "https://trackglow.app";

// The origin of the dashboard page in the desktop window (its pages come through the window's own URI scheme). It
// reads /hub-status and opens /events, so it gets Access-Control-Allow-Origin like a loopback page does.
inline constexpr std::string_view kDashboardPageOrigin = "glowcast://localhost";

// The one loopback rule of every local server (platform/local_http/loopback.hpp).
using platform::local_http::hosts_are_loopback;
using platform::local_http::is_loopback_host;
using platform::local_http::is_loopback_origin;

[[nodiscard]] bool is_local_origin(const std::optional<std::string>& origin);
[[nodiscard]] bool is_null_origin(const std::optional<std::string>& origin);
[[nodiscard]] bool is_music_player_origin(const std::optional<std::string>& origin, std::string_view music_player);

// True for the hub's own pages: http on 127.0.0.1, localhost or a *.localhost name (the overlay sources' hosts), on
// the port the hub listens on. A page of any other local server is not one of them.
[[nodiscard]] bool is_hub_origin(std::string_view origin, std::uint16_t hub_port);

// The Access-Control-Allow-Origin value for an ordinary answer: the request's own origin when it is one of the
// hub's own origins or one of `extra` (the dashboard's pages), else none (the header is left out). Never "*". Any
// other local web server's page is left without it, so it cannot read the event stream or the lists.
[[nodiscard]] std::optional<std::string> allowed_origin_for(const std::optional<std::string>& origin,
                                                            std::span<const std::string> extra,
                                                            std::uint16_t hub_port);

}  // namespace gc::server
