#pragma once
// The fixed answers of the local server, as the bytes to send. `allow_origin` is the Access-Control-Allow-Origin
// value for this request (see allowed_origin_for); none leaves the header out.

#include <optional>
#include <string>
#include <string_view>

namespace gc::server {

using AllowOrigin = std::optional<std::string>;

// The plain-text answer of every error status; no Access-Control-Allow-Origin.
[[nodiscard]] std::string text_response(int code, std::string_view reason, std::string_view body);

// 200 with a JSON body.
[[nodiscard]] std::string json_response(std::string_view body, const AllowOrigin& allow_origin);

// 204 acknowledgement of an accepted POST.
[[nodiscard]] std::string post_ack(const AllowOrigin& allow_origin);

// 204 acknowledgement of a music-player report: allow-origin is the player's origin or "null", and Vary: Origin.
[[nodiscard]] std::string music_player_ack(std::string_view allow_origin);

// 204 preflight answer. `private_network` adds Access-Control-Allow-Private-Network: true.
[[nodiscard]] std::string preflight_response(const AllowOrigin& allow_origin, bool private_network);

}  // namespace gc::server
