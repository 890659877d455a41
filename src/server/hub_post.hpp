#pragma once
// The one way a producer (chat feeds, the Twitch listener, the bot) hands a frame to a hub. The program's own hub
// takes it in process (post_to_own_hub). A hub on loopback that this process does not serve answers one request
// per connection, so every post is a fresh connection; the loopback poster spends only the socket calls that
// needs (connect, one write, read to the end, close), where the general HTTP client costs about as much again
// per request, and a chat flood is bounded by it. Any other address goes through the HTTP client.

#include <chrono>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace gc::server {

// The port of a hub address of the form "http://127.0.0.1:<port>" (no path); nothing for any other address.
[[nodiscard]] std::optional<unsigned short> loopback_hub_port(std::string_view hub);

// POSTs `body` as JSON to `path` on 127.0.0.1:`port` with "Connection: close" and reads the answer to its end.
// Answers the status code below 400. Errors, named like the HTTP client's: "http://127.0.0.1:<port>: Connection
// Failed: <reason>", "...: Network Error: <reason>" (send or read), "...: Bad Status: no status line",
// "...: status code <n>". Sending, and then each read, waits at most `patience`.
[[nodiscard]] Result<int> post_to_loopback_hub(unsigned short port, std::string_view path, std::string_view body,
                                               std::chrono::milliseconds patience = std::chrono::seconds(15));

// The producers' post to a hub on 127.0.0.1:`port`: handed over in process when this process serves that port
// (post_to_own_hub), else post_to_loopback_hub.
[[nodiscard]] Result<void> post_to_local_hub(unsigned short port, std::string_view path, std::string_view body,
                                             std::chrono::milliseconds patience = std::chrono::seconds(15));

// POSTs the JSON text `body` to `path` of the hub at `hub` (an address without a path, "http://127.0.0.1:4747"):
// post_to_local_hub for a plain loopback address, the HTTP client for any other. `patience` bounds the loopback
// poster's send and each read.
[[nodiscard]] Result<void> post_to_hub(std::string_view hub, std::string_view path, std::string_view body,
                                       std::chrono::milliseconds patience = std::chrono::seconds(15));

}  // namespace gc::server
