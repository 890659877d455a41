/*
 * Checks that url_origin cuts a URL down to its scheme, host and port, so the user info, paths,
 * queries and fragments that hold the sample secrets are gone from the result.
 */
#include "platform/http/url_origin.hpp"

#include <gtest/gtest.h>

namespace gc::http {
namespace {

TEST(UrlOrigin, KeepsSchemeHostAndPortOnly) {
  struct Case {
    std::string url, origin;
  };
  const std::vector<Case> cases = {
      {"https://id.twitch.tv/oauth2/validate", "https://id.twitch.tv"},
      {"https://api.twitch.tv", "https://api.twitch.tv"},
      {"http://127.0.0.1:4747/fire", "http://127.0.0.1:4747"},
      {"wss://sockets.example.com/socket.io/?token=SECRET&EIO=4", "wss://sockets.example.com"},
      {"https://discord.com/api/webhooks/123/SECRET", "https://discord.com"},
      {"https://user:pa@ss@host.example:8443/x", "https://host.example:8443"},
      {"http://[::1]:4747/x", "http://[::1]:4747"},
      {"http://host.example?token=SECRET", "http://host.example"},
      {"http://host.example#SECRET", "http://host.example"},
      {"host.example/path?q=SECRET", "host.example"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

}  // namespace
}  // namespace gc::http
