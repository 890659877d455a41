#pragma once
// Which addresses a download named by outside data may connect to.
//
// An address that an outside answer names (an imported alert's picture, a redirect it leads to) must not make the
// program reach the machine itself, the streamer's network or a cloud's metadata service. The check is made on the
// address a connection is about to be opened to (ClientOptions::peer_check), after the name was resolved and for
// every redirect, so neither a name that resolves to 10.0.0.1 nor a redirect to the hub on 127.0.0.1 gets through.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace gc::http {

struct PeerAddress {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four
  std::uint16_t port = 0;
  bool operator==(const PeerAddress&) const = default;
};

// "10.0.0.1", "2001:db8::1" (the port left out).
[[nodiscard]] std::string address_text(const PeerAddress& address);

// An IPv4 dotted quad or an IPv6 address (no brackets, no zone); nothing otherwise.
[[nodiscard]] std::optional<PeerAddress> parse_ip_address(std::string_view text);

// Whether the address is one of the public internet: not unspecified, loopback, private (10/8, 172.16/12,
// 192.168/16, fc00::/7), shared (100.64/10), link-local (169.254/16, fe80::/10), multicast, documentation,
// benchmarking or reserved, and outside IPv6's global unicast block (2000::/3) nothing is. An IPv6 address that
// carries an IPv4 one (mapped, NAT64 64:ff9b::/96, 6to4 2002::/16) is judged by that.
[[nodiscard]] bool is_public_address(const PeerAddress& address);

// The address of an http(s) origin whose host is a loopback IP literal (127.0.0.0/8 or [::1]), with its port or the
// scheme's default; nothing for any other origin.
[[nodiscard]] std::optional<PeerAddress> loopback_origin_address(std::string_view origin);

// A refusal's text, or nothing to let the connection go ahead.
using PeerCheck = std::function<std::optional<std::string>(const PeerAddress&)>;

// Public addresses only, and `stand_in_origin` (a loopback origin of loopback_origin_address; empty: none), the
// one exception, matched on address and port: "10.9.9.9 is not a public address".
[[nodiscard]] PeerCheck public_peers_only(std::string_view stand_in_origin);

}  // namespace gc::http
