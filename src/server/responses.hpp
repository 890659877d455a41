#pragma once
// The fixed answers of the local server. `allow_origin` is the Access-Control-Allow-Origin value for this request
// (see allowed_origin_for); none leaves the header out.

#include <optional>
#include <string>
#include <string_view>

#include "server/socket.hpp"

namespace gc::server {

using AllowOrigin = std::optional<std::string>;

// The plain-text answer of every error status; no Access-Control-Allow-Origin.
[[nodiscard]] bool write_text_response(Socket& sock, int code, std::string_view reason, std::string_view body);

// 200 with a JSON body.
[[nodiscard]] bool write_json_response(Socket& sock, std::string_view body, const AllowOrigin& allow_origin);

// 204 acknowledgement of an accepted POST.
[[nodiscard]] bool write_post_ack(Socket& sock, const AllowOrigin& allow_origin);

// 204 acknowledgement of a music-player report: allow-origin is the player's origin or "null", and Vary: Origin.
[[nodiscard]] bool write_music_player_ack(Socket& sock, std::string_view allow_origin);

// 204 preflight answer. `private_network` adds Access-Control-Allow-Private-Network: true.
[[nodiscard]] bool write_preflight(Socket& sock, const AllowOrigin& allow_origin, bool private_network);

}  // namespace gc::server
