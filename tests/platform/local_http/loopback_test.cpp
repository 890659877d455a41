// The one loopback-Host rule every local server applies (the hub, the browser shell, the sign-in callbacks).
#include "platform/local_http/loopback.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gc::platform::local_http {
namespace {

TEST(LoopbackHost, only_loopback_names_with_a_valid_port_pass) {
  struct Case {
    // A view with its own length, so the case with a NUL inside arrives whole: "a", the NUL and
    // ".localhost" make 12 bytes, where a C string would end after one.
    std::string_view host;
    bool ok;
  };
  // Ports run from 0 to 65535 in plain digits: 65536 is out of range, and "000080" is refused
  // although its value is 80. Labels before ".localhost" may not be empty, hold an underscore or a
  // space, or start or end with a hyphen. For IPv6 only the short spelling in brackets counts, not
  // the long form of the same address.
  const std::vector<Case> cases = {
      {"127.0.0.1", true},
      {"127.0.0.1:4747", true},
      {"127.0.0.1:0", true},
      {"127.0.0.1:65535", true},
      {"localhost", true},
      {"LOCALHOST:80", true},
      {"LocalHost:8080", true},
      {"abc123.localhost:4747", true},
      {"gc-0123456789abcdef.localhost:4747", true},
      {"a.b.localhost", true},
      {"A.B.LOCALHOST", true},
      {"[::1]", true},
      {"[::1]:5000", true},
      // Refused.
      {"", false},
      {"example.com", false},
      {"evil.example:4747", false},
      {"localhost.example.com", false},
      {"localhost.evil.example", false},
      {"127.0.0.1.nip.io", false},
      {"127.0.0.1.evil.example", false},
      {"evil-localhost", false},
      {".localhost", false},
      {"a..localhost", false},
      {"localhost.", false},
      {"a_b.localhost", false},
      {"-a.localhost", false},
      {"a-.localhost", false},
      {"a b.localhost", false},
      {std::string_view("a\0.localhost", 12), false},
      {"127.0.0.2", false},
      {"127.0.0.2:4747", false},
      {"0.0.0.0", false},
      {"192.168.1.5:4747", false},
      {"[::2]", false},
      {"[::2]:4747", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[::1]:", false},
      {"[0:0:0:0:0:0:0:1]", false},
      {"localhost:", false},
      {"localhost:x", false},
      {"localhost:abc", false},
      {"localhost:80:80", false},
      {"localhost:99999", false},
      {"localhost:65536", false},
      {"localhost:000080", false},
      {"localhost:+80", false},
      {"localhost:-1", false},
      {" localhost", false},
      {"localhost ", false},
  };
  // PrintToString escapes the NUL and puts quotes around the text, so a failing case with odd
  // bytes or outer spaces can be told apart.
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.ok) << ::testing::PrintToString(std::string(c.host));
}

TEST(LoopbackHost, every_host_line_must_pass_and_one_must_be_there) {
  // An empty list must be tested by itself: a plain "all of them pass" check would hold for it.
  EXPECT_FALSE(hosts_are_loopback(std::vector<std::string>{}));
  EXPECT_TRUE(hosts_are_loopback(std::vector<std::string>{"localhost", "127.0.0.1:4747"}));
  // One good host does not make up for a foreign one beside it.
  EXPECT_FALSE(hosts_are_loopback(std::vector<std::string>{"localhost", "evil.example"}));
}

TEST(LoopbackOrigin, scheme_and_loopback_host_and_nothing_after) {
  struct Case {
    std::string_view origin;
    bool ok;
  };
  // The match is exact: a lone trailing slash is enough to refuse, and so is the "null" that
  // browsers send for an opaque origin. Host and port follow the same rules as above, so 99999 and
  // "a_b" fail here too.
  const std::vector<Case> cases = {
      {"http://localhost:9000", true},   {"https://127.0.0.1", true},      {"http://[::1]:4747", true},
      {"http://a.localhost", true},      {"http://localhost/", false},     {"ws://localhost", false},
      {"null", false},                   {"http://evil.example", false},   {"http://localhost:99999", false},
      {"http://a_b.localhost", false},   {"glowcast://localhost", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_origin(c.origin), c.ok) << c.origin;
}

}  // namespace
}  // namespace gc::platform::local_http
