/*
 * Judges which IP addresses a connection may be opened to, by comparing their leading bits with
 * fixed blocks. An IPv6 address that carries an IPv4 one is unwrapped and looked up in the IPv4
 * table; other IPv6 addresses must lie in global unicast space outside a few reserved ranges.
 * public_peers_only wraps this in a callback that also admits one loopback address and port,
 * parsed once from an origin string.
 */
#include "platform/http/peer_address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace gc::http {

namespace {

struct Block {
  std::array<std::uint8_t, 4> prefix;
  int bits;
};

// IPv4 blocks that are not the public internet (IANA's special-purpose registry): "this network", private,
// shared, loopback, link-local, IETF protocol assignments, documentation, 6to4 relays, benchmarking, multicast,
// reserved and broadcast.
constexpr Block kNonPublicV4[] = {
    {{0, 0, 0, 0}, 8},       {{10, 0, 0, 0}, 8},      {{100, 64, 0, 0}, 10},  {{127, 0, 0, 0}, 8},
    {{169, 254, 0, 0}, 16},  {{172, 16, 0, 0}, 12},   {{192, 0, 0, 0}, 24},   {{192, 0, 2, 0}, 24},
    {{192, 88, 99, 0}, 24},  {{192, 168, 0, 0}, 16},  {{198, 18, 0, 0}, 15},  {{198, 51, 100, 0}, 24},
    {{203, 0, 113, 0}, 24},  {{224, 0, 0, 0}, 4},     {{240, 0, 0, 0}, 4},
};

bool in_block(const std::uint8_t* address, const std::uint8_t* prefix, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((address[i] & mask) != (prefix[i] & mask)) return false;
  }
  return true;
}

bool is_public_v4(const std::uint8_t* a) {
  for (const Block& b : kNonPublicV4)
    if (in_block(a, b.prefix.data(), b.bits)) return false;
  return true;
}

// Bytes missing from `prefix` count as zero. The copy has no bound of its own, so the list must
// not exceed 16 bytes.
bool starts_with(const std::array<std::uint8_t, 16>& a, std::initializer_list<std::uint8_t> prefix, int bits) {
  std::array<std::uint8_t, 16> p{};
  std::copy(prefix.begin(), prefix.end(), p.begin());
  return in_block(a.data(), p.data(), bits);
}

bool is_loopback(const PeerAddress& a) {
  if (!a.ipv6) return a.bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kOne = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a.bytes == kOne;
}

}  // namespace

std::string address_text(const PeerAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(address.ipv6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text)) return "?";
  return text;
}

std::optional<PeerAddress> parse_ip_address(std::string_view text) {
  // INET6_ADDRSTRLEN includes the terminating null, so a text of that length is already too long.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  // inet_pton needs a null-terminated string, which a string_view does not promise.
  const std::string copy(text);
  PeerAddress out;
  if (inet_pton(AF_INET, copy.c_str(), out.bytes.data()) == 1) return out;
  out.ipv6 = true;
  if (inet_pton(AF_INET6, copy.c_str(), out.bytes.data()) == 1) return out;
  return std::nullopt;
}

bool is_public_address(const PeerAddress& address) {
  const auto& a = address.bytes;
  if (!address.ipv6) return is_public_v4(a.data());
  // ::ffff:a.b.c.d and 64:ff9b::a.b.c.d reach the IPv4 address they carry; so does 6to4's 2002:aabb:ccdd::.
  if (starts_with(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96) ||
      starts_with(a, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0}, 96))
    return is_public_v4(a.data() + 12);
  if (starts_with(a, {0x20, 0x02}, 16)) return is_public_v4(a.data() + 2);
  // Must stay below the mapped and NAT64 cases: their first byte is 0, so this test would refuse
  // them all.
  if (!starts_with(a, {0x20}, 3)) return false;  // outside global unicast: ::1, fc00::/7, fe80::/10, ff00::/8 ...
  // IETF protocol assignments (Teredo among them), documentation.
  return !starts_with(a, {0x20, 0x01, 0x00}, 23) && !starts_with(a, {0x20, 0x01, 0x0D, 0xB8}, 32) &&
         !starts_with(a, {0x3F, 0xFF}, 20);
}

std::optional<PeerAddress> loopback_origin_address(std::string_view origin) {
  std::uint16_t port = 0;
  if (origin.starts_with("http://")) {
    origin.remove_prefix(7);
    port = 80;
  } else if (origin.starts_with("https://")) {
    origin.remove_prefix(8);
    port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view host = origin;
  std::string_view port_text;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port_text = rest.substr(1);
    }
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    port_text = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (!port_text.empty() || origin.ends_with(':')) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || value == 0 || value > 65535)
      return std::nullopt;
    port = static_cast<std::uint16_t>(value);
  }
  auto address = parse_ip_address(host);
  if (!address || address->ipv6 != origin.starts_with('[') || !is_loopback(*address)) return std::nullopt;
  address->port = port;
  return address;
}

PeerCheck public_peers_only(std::string_view stand_in_origin) {
  // Captured by value, so the callback does not depend on the caller's string. An origin that does
  // not parse leaves no exception.
  const std::optional<PeerAddress> stand_in = loopback_origin_address(stand_in_origin);
  return [stand_in](const PeerAddress& peer) -> std::optional<std::string> {
    if (is_public_address(peer) || (stand_in && peer == *stand_in)) return std::nullopt;
    return address_text(peer) + " is not a public address";
  };
}

}  // namespace gc::http
