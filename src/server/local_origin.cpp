#include "server/local_origin.hpp"

#include <algorithm>

#include "server/text.hpp"

namespace gc::server {

bool is_local_origin(const std::optional<std::string>& origin) {
  if (!origin) return true;
  const std::string_view o = trim_unicode(*origin);
  return o == "http://127.0.0.1:4747" || o == "http://localhost:4747";
}

bool is_null_origin(const std::optional<std::string>& origin) {
  return origin && trim_unicode(*origin) == "null";
}

bool is_music_player_origin(const std::optional<std::string>& origin, std::string_view music_player) {
  return origin && !music_player.empty() && trim_unicode(*origin) == music_player;
}

std::optional<std::string> allowed_origin_for(const std::optional<std::string>& origin,
                                              std::span<const std::string> extra) {
  if (!origin) return std::nullopt;
  const std::string_view o = trim_unicode(*origin);
  if (is_loopback_origin(o) || std::find(extra.begin(), extra.end(), o) != extra.end()) return std::string(o);
  return std::nullopt;
}

}  // namespace gc::server
