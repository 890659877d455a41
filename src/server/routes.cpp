#include "server/routes.hpp"

#include "server/json_text.hpp"
#include "server/responses.hpp"
#include "server/static_files.hpp"
#include "server/text.hpp"

namespace gc::server {

namespace {

constexpr std::string_view kCrossOrigin = "cross-origin POST rejected";

struct Connection {
  Socket sock;
  const RouteConfig& config;
  Hub& hub;
  std::chrono::steady_clock::time_point deadline;
  char buf[8192];
  std::size_t buffered_at = 0;  // the bytes in buf[buffered_at, buffered_end) came after the head
  std::size_t buffered_end = 0;
  bool unread_input = false;  // the peer may still be sending: close gently so it reads the answer
  bool body_capped = false;

  void close() {
    if (unread_input || buffered_end > buffered_at) {
      sock.close_after_answer();
    } else {
      sock.close();
    }
  }
};

enum class HeadRead { ok, closed };

HeadRead read_head(Connection& c, RequestHeadParser& parser) {
  while (parser.state() == RequestHeadParser::State::request_line ||
         parser.state() == RequestHeadParser::State::header_lines) {
    const Socket::ReadResult r = c.sock.read_some(c.buf, sizeof c.buf, c.deadline);
    if (r.status == Socket::ReadStatus::eof) {
      parser.finish();
      break;
    }
    if (r.status == Socket::ReadStatus::timed_out) {
      parser.fail(HeadError::timed_out);
      break;
    }
    if (r.status == Socket::ReadStatus::failed) {
      parser.fail(HeadError::read_failed);
      break;
    }
    const std::size_t used = parser.feed(std::string_view(c.buf, r.bytes));
    if (parser.state() == RequestHeadParser::State::complete) {
      c.buffered_at = used;
      c.buffered_end = r.bytes;
    }
  }
  return parser.state() == RequestHeadParser::State::complete ? HeadRead::ok : HeadRead::closed;
}

// Exactly content_length bytes (the bytes read with the head count); none when the stream ends early.
std::optional<std::string> read_body(Connection& c, std::uint64_t content_length) {
  std::string raw(static_cast<std::size_t>(content_length), '\0');
  std::size_t have = std::min<std::size_t>(raw.size(), c.buffered_end - c.buffered_at);
  std::copy_n(c.buf + c.buffered_at, have, raw.data());
  c.buffered_at += have;
  while (have < raw.size()) {
    const Socket::ReadResult r = c.sock.read_some(raw.data() + have, raw.size() - have, c.deadline);
    if (r.status != Socket::ReadStatus::data) return std::nullopt;
    have += r.bytes;
  }
  c.unread_input = c.body_capped;
  return std::string(trim_unicode(utf8_lossy(raw)));
}

void answer_head_error(Connection& c, HeadError e) {
  switch (e) {
    case HeadError::request_line_too_long:
      (void)write_text_response(c.sock, 414, "URI Too Long", "request line too long");
      c.unread_input = true;
      break;
    case HeadError::header_line_too_long:
    case HeadError::header_section_too_large:
    case HeadError::too_many_header_lines:
      (void)write_text_response(c.sock, 431, "Request Header Fields Too Large", "request header fields too large");
      c.unread_input = true;
      break;
    default:
      break;  // unreadable or abandoned requests get no answer
  }
}

void music_player_post(Connection& c, const RequestHead& head, bool from_player) {
  const auto body = read_body(c, head.content_length);
  if (!body) return;
  const auto frame = parse_trackglow_post(*body);
  if (!frame) {
    (void)write_text_response(c.sock, 403, "Forbidden", kCrossOrigin);
    return;
  }
  c.hub.broadcast_frame(*frame);
  (void)write_music_player_ack(c.sock, from_player ? std::string_view(c.config.music_player_origin) : "null");
}

void local_post(Connection& c, const RequestHead& head, const AllowOrigin& allow_origin) {
  const auto body = read_body(c, head.content_length);
  if (!body) return;
  const std::string& path = head.path;
  if (path == "/fire" || path == "/chat") {
    if (body->empty()) {
      (void)write_text_response(c.sock, 400, "Bad Request", "empty body");
      return;
    }
    c.hub.broadcast_frame(*body);
    if (path == "/fire") c.hub.remember_fired_alert(*body);
    (void)write_post_ack(c.sock, allow_origin);
  } else if (path == "/valorant") {
    const auto frame = parse_valorant_rr(*body, c.hub.now_ms());
    if (!frame) {
      (void)write_text_response(c.sock, 400, "Bad Request", "invalid valorant rr payload");
      return;
    }
    c.hub.broadcast_frame(*frame);
    (void)write_post_ack(c.sock, allow_origin);
  } else {  // "/action"
    const Result<void> outcome = c.hub.run_action(*body);
    const std::string answer =
        outcome ? std::string(R"({"ok":true})") : R"({"ok":false,"error":)" + json_quote(outcome.error().message) + "}";
    (void)write_json_response(c.sock, answer, allow_origin);
  }
}

bool is_post_route(std::string_view path) {
  return path == "/fire" || path == "/chat" || path == "/action" || path == "/valorant";
}

void route(Connection& c, RequestHead& head, const std::function<void(std::shared_ptr<SseClientQueue>)>& on_stream) {
  const AllowOrigin allow_origin = allowed_origin_for(head.origin, c.config.extra_local_origins);
  const std::string& method = head.method;
  auto serve_file = [&](bool head_only) {
    StaticRequest req{head.path, head.target, &head.range, head_only, &allow_origin};
    serve_static(c.sock, c.config.root, req, c.config.print);
  };

  if (method == "GET") {
    if (head.path == "/events") {
      EventStreamOptions opts{c.config.ping_interval, c.config.write_interval, on_stream};
      serve_events(c.sock, c.hub, allow_origin, opts);
    } else if (head.path == "/hub-status") {
      (void)write_json_response(c.sock, c.hub.hub_status_json(), allow_origin);
    } else if (head.path == "/nowplaying") {
      (void)write_json_response(c.sock, c.hub.last_nowplaying_json(), allow_origin);
    } else if (head.path == "/lists") {
      (void)write_json_response(c.sock, c.hub.run_lists(), allow_origin);
    } else {
      serve_file(false);
    }
    return;
  }
  if (method == "POST" && is_post_route(head.path)) {
    if (!is_local_origin(head.origin)) {
      const bool from_player = is_music_player_origin(head.origin, c.config.music_player_origin);
      if (head.path == "/fire" && (from_player || is_null_origin(head.origin))) {
        music_player_post(c, head, from_player);
      } else {
        (void)write_text_response(c.sock, 403, "Forbidden", kCrossOrigin);
      }
      return;
    }
    local_post(c, head, allow_origin);
    return;
  }
  if (method == "HEAD") {
    serve_file(true);
    return;
  }
  if (method == "OPTIONS") {
    if (is_music_player_origin(head.origin, c.config.music_player_origin)) {
      (void)write_preflight(c.sock, c.config.music_player_origin, true);
    } else if (is_null_origin(head.origin)) {
      // Lets the null-origin page's own cross-origin POST /fire through its preflight; nothing else is readable.
      (void)write_preflight(c.sock, std::string("null"), false);
    } else {
      (void)write_preflight(c.sock, allow_origin, false);
    }
    return;
  }
  (void)write_text_response(c.sock, 405, "Method Not Allowed", "405");
}

}  // namespace

void handle_connection(Socket sock, const RouteConfig& config,
                       const std::function<void(std::shared_ptr<SseClientQueue>)>& on_stream) {
  Hub& hub = config.hub ? *config.hub : process_hub();
  Connection c{std::move(sock), config, hub, std::chrono::steady_clock::now() + config.request_timeout, {}, 0, 0, false,
               false};
  c.sock.set_send_timeout(config.send_timeout);

  RequestHeadParser parser(config.limits);
  if (read_head(c, parser) != HeadRead::ok) {
    if (const auto e = parser.error()) answer_head_error(c, *e);
    c.close();
    return;
  }
  RequestHead& head = parser.head();
  // A body that is never read, or cut at the cap, may still be arriving when the answer goes out.
  c.unread_input = head.content_length > 0 || head.content_length_capped;
  c.body_capped = head.content_length_capped;

  if (!hosts_are_loopback(head.hosts)) {
    (void)write_text_response(c.sock, 403, "Forbidden", "host not allowed");
    c.close();
    return;
  }
  route(c, head, on_stream);
  if (c.sock.valid()) c.close();
}

}  // namespace gc::server
