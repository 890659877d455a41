// WebSocket addresses (the services' sockets, endpoint overrides) and the redirects a handshake may answer: the
// input's NUL-separated pieces as the address and a Location.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "platform/websocket/ws_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = gc::fuzz::input_parts(input, 2);
  auto url = gc::websocket::parse_ws_url(parts[0]);
  if (!url) return 0;
  if (url->target.empty() || url->target.front() != '/' || url->port.empty()) __builtin_trap();
  // What a parsed address prints reads back as the same address.
  auto again = gc::websocket::parse_ws_url(url->text());
  if (!again || again->host != url->host || again->port != url->port || again->tls != url->tls) __builtin_trap();
  (void)gc::websocket::parse_ws_url(gc::websocket::resolve_location(*url, parts[1]));
  return 0;
}
