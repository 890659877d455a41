#pragma once
// Where the hub listens: the one place its port is named. OBS browser sources, the dashboard and the programs that
// post to the hub (the TikTok helper, the voice engine's origin check) are all given this address.

#include <cstdint>
#include <string>

namespace gc::server {

inline constexpr std::uint16_t kHubPort = 4747;

// "http://127.0.0.1:<port>", without a trailing "/".
[[nodiscard]] inline std::string hub_origin(std::uint16_t port = kHubPort) {
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace gc::server
