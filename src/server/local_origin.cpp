/*
 * Classifies a request's Origin header by comparing text, with no name lookup. The is_local,
 * is_null and is_music_player tests each trim the header and compare it whole; allowed_origin_for
 * trims once and hands the result to is_hub_origin, which does no trimming itself.
 */
#include "server/local_origin.hpp"

#include <algorithm>

#include "base/white_space.hpp"
#include "server/hub_port.hpp"
#include "server/text.hpp"

namespace gc::server {

bool is_local_origin(const std::optional<std::string>& origin) {
  if (!origin) return true;
  const std::string_view o = unicode::trim(*origin);
  // Built on the first call and reused; they hold the fixed kHubPort, not a port chosen at bind
  // time.
  static const std::string numeric = hub_origin(), named = "http://localhost:" + std::to_string(kHubPort);
  return o == numeric || o == named;
}

// Browsers send the word null for opaque origins such as sandboxed frames. A missing header is not
// null.
bool is_null_origin(const std::optional<std::string>& origin) {
  return origin && unicode::trim(*origin) == "null";
}

// An empty configured origin matches nothing, not even an empty header.
bool is_music_player_origin(const std::optional<std::string>& origin, std::string_view music_player) {
  return origin && !music_player.empty() && unicode::trim(*origin) == music_player;
}

bool is_hub_origin(std::string_view origin, std::uint16_t hub_port) {
  constexpr std::string_view kScheme = "http://";
  if (!origin.starts_with(kScheme)) return false;
  const std::string_view host = origin.substr(kScheme.size());
  // The hub listens on IPv4 loopback only, so an [::1] page is some other server's.
  if (host.starts_with('[') || !is_loopback_host(host)) return false;
  const std::size_t colon = host.find(':');
  // Browsers leave out the default port, so an http origin without one means 80.
  const std::string_view port = colon == std::string_view::npos ? std::string_view("80") : host.substr(colon + 1);
  return port == std::to_string(hub_port);
}

std::optional<std::string> allowed_origin_for(const std::optional<std::string>& origin,
                                              std::span<const std::string> extra, std::uint16_t hub_port) {
  if (!origin) return std::nullopt;
  const std::string_view o = unicode::trim(*origin);
  if (is_hub_origin(o, hub_port) || std::find(extra.begin(), extra.end(), o) != extra.end()) return std::string(o);
  return std::nullopt;
}

}  // namespace gc::server
