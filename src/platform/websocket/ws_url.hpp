#pragma once
// WebSocket addresses: parsing "ws://" and "wss://" URLs and resolving the Location of a redirected upgrade.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::websocket {

struct WsUrl {
  bool tls = false;
  std::string host;         // without brackets
  std::string port;         // explicit or the scheme's default
  std::string target;       // path and query, "/" at least; the fragment is dropped
  std::string host_header;  // as the Host header carries it: brackets for IPv6, port when not the default
  std::string origin;       // "wss://host[:port]": what error texts may show
  bool host_is_ip = false;

  [[nodiscard]] std::string text() const { return origin + target; }
};

// Errors: "<origin>: Unknown Scheme: ..." or "<origin>: Bad URL: ...".
[[nodiscard]] Result<WsUrl> parse_ws_url(std::string_view url);

// The absolute ws/wss address a redirect's Location names (http and https map to ws and wss).
[[nodiscard]] std::string resolve_location(const WsUrl& base, std::string_view location);

}  // namespace gc::websocket
