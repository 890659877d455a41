/*
 * Runs parse_ws_url and resolve_location over tables of addresses and compares the results with
 * exact strings. The first test covers how an accepted address is split, the second the error text
 * of a refused one, and the third how a redirect location is joined to an address parsed
 * beforehand.
 */
#include "platform/websocket/ws_url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace gc::websocket {
namespace {

TEST(WsUrl, ParsesAddresses) {
  struct Case {
    std::string url;
    bool tls;
    std::string host, port, target, host_header, origin;
    bool ip;
  };
  // An IPv6 address loses its brackets in host but keeps them in host_header and origin. The
  // target drops the fragment, and gains a leading slash when the address has no path.
  const std::vector<Case> cases = {
      {"wss://eventsub.wss.twitch.tv/ws", true, "eventsub.wss.twitch.tv", "443", "/ws", "eventsub.wss.twitch.tv",
       "wss://eventsub.wss.twitch.tv", false},
      {"wss://irc-ws.chat.twitch.tv:443", true, "irc-ws.chat.twitch.tv", "443", "/", "irc-ws.chat.twitch.tv",
       "wss://irc-ws.chat.twitch.tv:443", false},
      {"ws://127.0.0.1:4455", false, "127.0.0.1", "4455", "/", "127.0.0.1:4455", "ws://127.0.0.1:4455", true},
      {"WS://localhost:80/x", false, "localhost", "80", "/x", "localhost", "ws://localhost:80", false},
      {"ws://[::1]:9000/a?b=c#frag", false, "::1", "9000", "/a?b=c", "[::1]:9000", "ws://[::1]:9000", true},
      {"wss://ws.example/app/key?protocol=7&client=js", true, "ws.example", "443", "/app/key?protocol=7&client=js",
       "ws.example", "wss://ws.example", false},
      {"wss://sockets.example?token=SECRET", true, "sockets.example", "443", "/?token=SECRET", "sockets.example",
       "wss://sockets.example", false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ws_url(c.url);
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().message;
    EXPECT_EQ(parsed->tls, c.tls) << c.url;
    EXPECT_EQ(parsed->host, c.host) << c.url;
    EXPECT_EQ(parsed->port, c.port) << c.url;
    EXPECT_EQ(parsed->target, c.target) << c.url;
    EXPECT_EQ(parsed->host_header, c.host_header) << c.url;
    EXPECT_EQ(parsed->origin, c.origin) << c.url;
    EXPECT_EQ(parsed->host_is_ip, c.ip) << c.url;
  }
}

TEST(WsUrl, RefusesAddressesItCannotUseWithoutShowingTheirSecrets) {
  struct Case {
    std::string url, error;
  };
  const std::vector<Case> cases = {
      {"https://host.example/x?token=SECRET", "https://host.example: Unknown Scheme: https"},
      {"host.example/x?token=SECRET", "host.example: Bad URL: no scheme"},
      {"ws://user:SECRET@host.example/", "ws://host.example: Bad URL: user information is not supported"},
      {"ws:///path?token=SECRET", "ws://: Bad URL: no host"},
      {"ws://host.example:0/", "ws://host.example:0: Bad URL: invalid port"},
      {"ws://host.example:70000/", "ws://host.example:70000: Bad URL: invalid port"},
      {"ws://host.example:/", "ws://host.example:: Bad URL: empty port"},
      {"ws://ho st.example/", "ws://ho st.example: Bad URL: invalid host name"},
      {"ws://[::1/", "ws://[::1: Bad URL: unclosed IPv6 address"},
      {"ws://host.example/a b?token=SECRET", "ws://host.example: Bad URL: space or control character in the path"},
      {"ws://host.example/a\r\nX: y", "ws://host.example: Bad URL: space or control character in the path"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ws_url(c.url);
    ASSERT_FALSE(parsed) << c.url;
    EXPECT_EQ(parsed.error().message, c.error) << c.url;
    EXPECT_THAT(parsed.error().message, ::testing::Not(::testing::HasSubstr("SECRET")));
  }
}

TEST(WsUrl, ResolvesRedirectLocations) {
  auto base = parse_ws_url("wss://a.example:8443/dir/page?q=1");
  ASSERT_TRUE(base);
  struct Case {
    std::string location, resolved;
  };
  // The base lends only what the location lacks: //b.example/x takes its scheme, /other?z=2 also
  // its host and port 8443, and next replaces page after the last slash. The base's query q=1 is
  // dropped.
  const std::vector<Case> cases = {
      {"wss://b.example/x", "wss://b.example/x"},
      {"ws://b.example/x", "ws://b.example/x"},
      {"https://b.example/x", "wss://b.example/x"},
      {"http://b.example/x", "ws://b.example/x"},
      {"//b.example/x", "wss://b.example/x"},
      {"/other?z=2", "wss://a.example:8443/other?z=2"},
      {"next", "wss://a.example:8443/dir/next"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_location(*base, c.location), c.resolved) << c.location;
}

}  // namespace
}  // namespace gc::websocket
