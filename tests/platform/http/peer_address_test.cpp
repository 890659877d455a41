// Which addresses a download named by outside data may reach: the public internet, and the one loopback stand-in.
#include "platform/http/peer_address.hpp"

#include <gtest/gtest.h>

namespace gc::http {
namespace {

// Builds a peer address from a literal. A typing mistake in a table is reported with its text but
// does not stop the test, since a function that returns a value cannot use ASSERT; a default
// address stands in for it.
PeerAddress ip(const char* text, std::uint16_t port = 0) {
  auto a = parse_ip_address(text);
  EXPECT_TRUE(a) << text;
  PeerAddress out = a.value_or(PeerAddress{});
  out.port = port;
  return out;
}

TEST(PeerAddress, only_public_internet_addresses_pass) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const Case cases[] = {
      {"93.184.215.14", true},
      {"8.8.8.8", true},
      {"172.15.255.255", true},
      {"172.32.0.1", true},
      {"100.63.255.255", true},
      {"100.128.0.1", true},
      {"223.255.255.255", true},
      {"0.0.0.0", false},          // reaches this machine on Linux
      {"127.0.0.1", false},
      {"127.9.9.9", false},
      {"10.9.9.9", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"169.254.169.254", false},  // cloud metadata
      {"100.64.0.1", false},       // carrier-grade NAT
      {"192.0.0.8", false},
      {"192.0.2.1", false},
      {"198.18.0.1", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"224.0.0.251", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"2606:4700::6810:84e5", true},
      {"2a00:1450:4001:82a::200e", true},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"2001::1", false},          // Teredo
      {"3fff::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:169.254.169.254", false},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::a09:909", false},  // NAT64 of 10.9.9.9
      {"64:ff9b::808:808", true},
      {"2002:a09:909::1", false},   // 6to4 of 10.9.9.9
      {"2002:808:808::1", true},
      {"::127.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_public_address(ip(c.address)), c.is_public) << c.address;
  // The text keeps the mapped form, so a message shows the address that was really used.
  EXPECT_EQ(address_text(ip("::ffff:10.0.0.1")), "::ffff:10.0.0.1");
  // Only bare, complete literals parse: no names, no URL brackets, no shortened IPv4.
  EXPECT_FALSE(parse_ip_address("localhost"));
  EXPECT_FALSE(parse_ip_address("[::1]"));
  EXPECT_FALSE(parse_ip_address("10.0.0"));
}

TEST(PeerAddress, a_stand_in_is_a_loopback_ip_origin) {
  struct Case {
    const char* origin;
    std::optional<PeerAddress> address;
  };
  // Without a port the scheme decides, 80 for http and 443 for https. A written port must be a
  // whole number from 1 to 65535, and IPv6 needs brackets so that its colons are not mistaken for
  // the port's. A mapped loopback address does not qualify.
  const Case cases[] = {
      {"http://127.0.0.1:4100", ip("127.0.0.1", 4100)},
      {"https://127.0.0.2", ip("127.0.0.2", 443)},
      {"http://127.0.0.1", ip("127.0.0.1", 80)},
      {"http://[::1]:9", ip("::1", 9)},
      {"http://localhost:4100", std::nullopt},
      {"http://10.0.0.1:4100", std::nullopt},
      {"http://[::ffff:127.0.0.1]:1", std::nullopt},
      {"http://::1:4100", std::nullopt},
      {"http://127.0.0.1:0", std::nullopt},
      {"http://127.0.0.1:65536", std::nullopt},
      {"http://127.0.0.1:80x", std::nullopt},
      {"http://127.0.0.1:", std::nullopt},
      {"http://[::1]x", std::nullopt},
      {"ws://127.0.0.1:1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback_origin_address(c.origin), c.address) << c.origin;
}

TEST(PeerAddress, the_stand_in_is_the_only_exception_by_address_and_port) {
  const PeerCheck none = public_peers_only("");
  const PeerCheck stand_in = public_peers_only("http://127.0.0.1:4100");
  // A check answers nullopt to let the connection go ahead, or else the reason for refusing it.
  EXPECT_EQ(none(ip("8.8.8.8", 443)), std::nullopt);
  EXPECT_EQ(none(ip("127.0.0.1", 4100)), "127.0.0.1 is not a public address");
  EXPECT_EQ(none(ip("fe80::1", 80)), "fe80::1 is not a public address");
  EXPECT_EQ(stand_in(ip("127.0.0.1", 4100)), std::nullopt);
  EXPECT_EQ(stand_in(ip("8.8.8.8", 443)), std::nullopt);
  // Same address, different port: refused, so the exception does not open other services on this
  // machine. The next row keeps the port and changes the address.
  EXPECT_EQ(stand_in(ip("127.0.0.1", 4747)), "127.0.0.1 is not a public address") << "the hub stays out of reach";
  EXPECT_EQ(stand_in(ip("127.0.0.2", 4100)), "127.0.0.2 is not a public address");
  EXPECT_EQ(stand_in(ip("10.9.9.9", 4100)), "10.9.9.9 is not a public address");
}

}  // namespace
}  // namespace gc::http
