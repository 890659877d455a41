#include "platform/local_http/loopback.hpp"

#include <algorithm>

#include "base/ascii_case.hpp"

namespace gc::platform::local_http {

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

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A DNS label: letters, digits and inner hyphens, at most 63 characters (no underscore: not a host name).
bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || !is_alnum(label.front()) || !is_alnum(label.back())) return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return is_alnum(c) || c == '-'; });
}

bool loopback_name(std::string_view name) {
  if (name == "127.0.0.1" || equals_ignore_ascii_case(name, "localhost")) return true;
  constexpr std::string_view kSuffix = ".localhost";
  if (name.size() <= kSuffix.size() || !equals_ignore_ascii_case(name.substr(name.size() - kSuffix.size()), kSuffix)) return false;
  std::string_view labels = name.substr(0, name.size() - kSuffix.size());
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
  return !hosts.empty() &&
         std::all_of(hosts.begin(), hosts.end(), [](const std::string& h) { return is_loopback_host(h); });
}

bool is_loopback_origin(std::string_view origin) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (origin.starts_with(scheme)) return is_loopback_host(origin.substr(scheme.size()));
  }
  return false;
}

}  // namespace gc::platform::local_http
