/*
 * Builds complete HTTP answers as strings through the chained calls of ResponseHead. Each answer
 * announces Connection: close, and the ones that take an optional origin pass it through field_if.
 */
#include "server/responses.hpp"

#include "platform/local_http/response_head.hpp"

namespace gc::server {

namespace {

using platform::local_http::ResponseHead;

}  // namespace

// Without an allow-origin header, a browser does not let a page from another origin read the error
// text.
std::string text_response(int code, std::string_view reason, std::string_view body) {
  return ResponseHead(code, reason)
      .field("Content-Type", "text/plain")
      .field("Content-Length", body.size())
      .field("Connection", "close")
      .finish(body);
}

std::string json_response(std::string_view body, const AllowOrigin& allow_origin) {
  return ResponseHead(200)
      .field("Content-Type", "application/json; charset=utf-8")
      .field("Content-Length", body.size())
      .field_if("Access-Control-Allow-Origin", allow_origin)
      .field("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
      .field("Access-Control-Allow-Headers", "Content-Type")
      .field("Cache-Control", "no-store")
      .field("Connection", "close")
      .finish(body);
}

// A 204 has no body, so no Content-Length is written.
std::string post_ack(const AllowOrigin& allow_origin) {
  return ResponseHead(204).field_if("Access-Control-Allow-Origin", allow_origin).field("Connection", "close").finish();
}

std::string music_player_ack(std::string_view allow_origin) {
  return ResponseHead(204)
      .field("Access-Control-Allow-Origin", allow_origin)
      .field("Vary", "Origin")
      .field("Connection", "close")
      .finish();
}

std::string preflight_response(const AllowOrigin& allow_origin, bool private_network) {
  ResponseHead head(204);
  head.field_if("Access-Control-Allow-Origin", allow_origin)
      .field("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
      .field("Access-Control-Allow-Headers", "Content-Type");
  // Added only on request, which is why the head is built in a variable instead of a single chain.
  if (private_network) head.field("Access-Control-Allow-Private-Network", "true");
  return head.field("Connection", "close").finish();
}

}  // namespace gc::server
