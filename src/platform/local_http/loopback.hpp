#pragma once
// The one rule for who may talk to a local server: the Host header (and an origin's host) must name a loopback
// host: 127.0.0.1, localhost, a name ending in ".localhost" made of DNS labels, or [::1], each with an optional
// port 0..65535. Every other name (rebinding domains, other addresses, malformed ports) is refused.

#include <span>
#include <string>
#include <string_view>

namespace gc::platform::local_http {

// One Host header value (name, optional ":port").
[[nodiscard]] bool is_loopback_host(std::string_view host);
// Every Host line names a loopback host, and there is at least one.
[[nodiscard]] bool hosts_are_loopback(std::span<const std::string> hosts);
// "http://" or "https://", a loopback host with optional port, nothing after it.
[[nodiscard]] bool is_loopback_origin(std::string_view origin);

}  // namespace gc::platform::local_http
