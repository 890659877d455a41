#include "server/responses.hpp"

#include "server/text.hpp"

namespace gc::server {

namespace {

void add_allow_origin(std::string& head, const AllowOrigin& allow_origin) {
  if (allow_origin) head.append("Access-Control-Allow-Origin: ").append(*allow_origin).append("\r\n");
}

}  // namespace

std::string text_response(int code, std::string_view reason, std::string_view body) {
  std::string out = concat("HTTP/1.1 ", code, " ", reason, "\r\nContent-Type: text/plain\r\nContent-Length: ", body.size(),
                           "\r\nConnection: close\r\n\r\n");
  out.append(body);
  return out;
}

std::string json_response(std::string_view body, const AllowOrigin& allow_origin) {
  std::string out = concat("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ",
                           body.size(), "\r\n");
  add_allow_origin(out, allow_origin);
  out.append(
      "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
      "Access-Control-Allow-Headers: Content-Type\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n\r\n");
  out.append(body);
  return out;
}

std::string post_ack(const AllowOrigin& allow_origin) {
  std::string out = "HTTP/1.1 204 No Content\r\n";
  add_allow_origin(out, allow_origin);
  out.append("Connection: close\r\n\r\n");
  return out;
}

std::string music_player_ack(std::string_view allow_origin) {
  std::string out = "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: ";
  out.append(allow_origin);
  out.append("\r\nVary: Origin\r\nConnection: close\r\n\r\n");
  return out;
}

std::string preflight_response(const AllowOrigin& allow_origin, bool private_network) {
  std::string out = "HTTP/1.1 204 No Content\r\n";
  add_allow_origin(out, allow_origin);
  out.append("Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type\r\n");
  if (private_network) out.append("Access-Control-Allow-Private-Network: true\r\n");
  out.append("Connection: close\r\n\r\n");
  return out;
}

}  // namespace gc::server
