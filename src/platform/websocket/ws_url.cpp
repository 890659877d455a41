/*
 * Splits a ws or wss address into the pieces a connection needs, and turns a redirect's Location
 * value into an absolute address. parse_ws_url checks scheme, authority, port and path in turn and
 * stops at the first problem with an error that shows only the origin. resolve_location does no
 * checking of its own, so its result has to go through parse_ws_url again before use.
 */
#include "platform/websocket/ws_url.hpp"

#include <arpa/inet.h>

#include <charconv>

#include "base/ascii_case.hpp"
#include "platform/http/url_origin.hpp"

namespace gc::websocket {
namespace {

// ASCII only, so an internationalised name must arrive in its "xn--" form.
bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

Result<WsUrl> parse_ws_url(std::string_view url) {
  const std::string shown = http::url_origin(url);
  auto bad = [&](std::string_view why) { return fail(shown + ": Bad URL: " + std::string(why)); };
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return bad("no scheme");
  std::string scheme = ascii_lower(url.substr(0, sep));
  WsUrl out;
  if (scheme == "wss")
    out.tls = true;
  else if (scheme != "ws")
    return fail(shown + ": Unknown Scheme: " + scheme);

  std::string_view rest = url.substr(sep + 3);
  auto auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);
  // Only the authority is searched; an '@' in the path or query is fine.
  if (authority.find('@') != std::string_view::npos) return bad("user information is not supported");

  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return bad("unclosed IPv6 address");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return bad("junk after the IPv6 address");
      port = after.substr(1);
    }
    in6_addr v6{};
    // inet_pton needs a terminated string, hence the copy; the brackets are already stripped.
    if (::inet_pton(AF_INET6, std::string(host).c_str(), &v6) != 1) return bad("invalid IPv6 address");
    out.host_is_ip = true;
  } else {
    // An IPv6 address without brackets is split at its first colon and rejected: "fe80::1" gives
    // host "fe80" and port ":1", which is not a number.
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    for (char c : host)
      if (!host_char(c)) return bad("invalid host name");
    in_addr v4{};
    out.host_is_ip = ::inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1;
  }
  // Must come before authority.back() below, which is undefined on an empty authority.
  if (host.empty()) return bad("no host");
  out.host = std::string(host);

  const char* default_port = out.tls ? "443" : "80";
  if (authority.back() == ':' && port.empty()) return bad("empty port");
  if (!port.empty()) {
    unsigned value = 0;
    // The whole text must be digits: "80x" stops early and fails, and "0443" is normalised to
    // "443".
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return bad("invalid port");
    out.port = std::to_string(value);
  } else {
    out.port = default_port;
  }

  std::string bracketed = out.host.find(':') != std::string::npos ? "[" + out.host + "]" : out.host;
  out.host_header = bracketed;
  if (!port.empty() && out.port != default_port) out.host_header += ":" + out.port;
  out.origin = scheme + "://" + bracketed + (port.empty() ? "" : ":" + out.port);

  // The fragment is dropped, as it is not part of a request.
  std::string_view target = tail.substr(0, tail.find('#'));
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7F) return bad("space or control character in the path");
  // The target comes out starting with '/': "?a=1" becomes "/?a=1".
  if (target.empty())
    out.target = "/";
  else if (target.starts_with('?'))
    out.target = "/" + std::string(target);
  else
    out.target = std::string(target);
  return out;
}

std::string resolve_location(const WsUrl& base, std::string_view location) {
  std::string low = ascii_lower(location.substr(0, std::min<std::size_t>(location.size(), 8)));
  auto swap_scheme = [&](std::size_t skip, const char* scheme) { return scheme + std::string(location.substr(skip)); };
  if (low.starts_with("ws://") || low.starts_with("wss://")) return std::string(location);
  if (low.starts_with("http://")) return swap_scheme(4, "ws");
  if (low.starts_with("https://")) return swap_scheme(5, "wss");
  std::string scheme = base.tls ? "wss:" : "ws:";
  if (location.starts_with("//")) return scheme + std::string(location);
  std::string origin = scheme + "//" + base.host_header;
  if (location.starts_with('/')) return origin + std::string(location);
  // Relative to the folder of the current path.
  std::string path = base.target.substr(0, base.target.find('?'));
  // With base target "/a/b?x=1" and location "c", the query is cut, the folder is "/a/" and the
  // path becomes "/a/c".
  return origin + path.substr(0, path.rfind('/') + 1) + std::string(location);
}

}  // namespace gc::websocket
