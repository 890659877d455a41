#include "server/local_origin.hpp"

#include <algorithm>

#include "server/text.hpp"

namespace gc::server {

namespace {

bool valid_port(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char ch : port) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return value <= 65535;
}

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  return std::all_of(label.begin(), label.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
  });
}

bool loopback_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "127.0.0.1" || lower == "localhost") return true;
  constexpr std::string_view kSuffix = ".localhost";
  if (!lower.ends_with(kSuffix) || lower.size() == kSuffix.size()) return false;
  std::string_view labels = std::string_view(lower).substr(0, lower.size() - kSuffix.size());
  while (true) {
    const std::size_t dot = labels.find('.');
    if (!valid_label(labels.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    labels.remove_prefix(dot + 1);
  }
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host.starts_with('[')) {
    constexpr std::string_view kV6 = "[::1]";
    if (!host.starts_with(kV6)) return false;
    const std::string_view rest = host.substr(kV6.size());
    return rest.empty() || (rest.front() == ':' && valid_port(rest.substr(1)));
  }
  const std::size_t colon = host.find(':');
  if (colon == std::string_view::npos) return loopback_name(host);
  return loopback_name(host.substr(0, colon)) && valid_port(host.substr(colon + 1));
}

bool hosts_are_loopback(std::span<const std::string> hosts) {
  return !hosts.empty() && std::all_of(hosts.begin(), hosts.end(), [](const std::string& h) { return is_loopback_host(h); });
}

bool is_loopback_origin(std::string_view origin) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (origin.starts_with(scheme)) return is_loopback_host(origin.substr(scheme.size()));
  }
  return false;
}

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
