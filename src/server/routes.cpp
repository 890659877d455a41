#include "server/routes.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/white_space.hpp"
#include "server/json_text.hpp"
#include "server/responses.hpp"
#include "server/static_files.hpp"
#include "server/text.hpp"

namespace gc::server {

namespace {

using platform::local_http::Exchange;
using ExchangePtr = std::shared_ptr<Exchange>;

constexpr std::string_view kCrossOrigin = "cross-origin POST rejected";

RequestHead& head_of(Exchange& ex) { return ex.head_as<HubHeadReader>().head(); }

// The body as the routes read it: invalid UTF-8 replaced, trimmed.
std::string body_text(const Exchange& ex) { return std::string(unicode::trim(unicode::to_valid_utf8(ex.body()))); }

bool refuse_oversized(Exchange& ex) {
  if (!head_of(ex).content_length_capped) return false;
  // Cutting the body at the cap would send broken JSON on as a frame: refuse it whole, unread.
  ex.respond(text_response(413, "Content Too Large", "request body too large"));
  return true;
}

// A post's answer waits while the overlays are far behind (Hub::when_caught_up).
void answer_when_caught_up(Hub& hub, const ExchangePtr& ex, std::string answer) {
  hub.when_caught_up([ex, answer = std::move(answer)]() mutable { ex->respond(std::move(answer)); });
}

void music_player_post(const ExchangePtr& ex, Hub& hub, const RouteConfig& config, bool from_player) {
  ex->read_body([&hub, &config, from_player](const ExchangePtr& ex) {
    const auto frame = parse_trackglow_post(body_text(*ex));
    if (!frame) {
      ex->respond(text_response(403, "Forbidden", kCrossOrigin));
      return;
    }
    hub.broadcast_frame(*frame);
    answer_when_caught_up(hub, ex, music_player_ack(from_player ? std::string_view(config.music_player_origin) : "null"));
  });
}

void local_post(const ExchangePtr& ex, Hub& hub, const AllowOrigin& allow_origin) {
  ex->read_body([&hub, allow_origin](const ExchangePtr& ex) {
    const std::string body = body_text(*ex);
    const std::string& path = head_of(*ex).path;
    if (path == "/fire" || path == "/chat") {
      if (body.empty()) {
        ex->respond(text_response(400, "Bad Request", "empty body"));
        return;
      }
      if (path == "/fire")
        hub.fire_alert(body);
      else
        hub.broadcast_frame(body);
      answer_when_caught_up(hub, ex, post_ack(allow_origin));
    } else if (path == "/valorant") {
      const auto frame = parse_valorant_rr(body, hub.now_ms());
      if (!frame) {
        ex->respond(text_response(400, "Bad Request", "invalid valorant rr payload"));
        return;
      }
      hub.broadcast_frame(*frame);
      answer_when_caught_up(hub, ex, post_ack(allow_origin));
    } else {  // "/action": the hook may take its time, so it runs off the loop
      ex->run_blocking([ex, &hub, allow_origin, body] {
        const Result<void> outcome = hub.run_action(body);
        const std::string answer = outcome ? std::string(R"({"ok":true})")
                                           : R"({"ok":false,"error":)" + json_quote(outcome.error().message) + "}";
        ex->respond(json_response(answer, allow_origin));
      });
    }
  });
}

bool is_post_route(std::string_view path) {
  return path == "/fire" || path == "/chat" || path == "/action" || path == "/valorant";
}

}  // namespace

void handle_request(const ExchangePtr& ex, const RouteConfig& config, std::uint16_t hub_port) {
  Hub& hub = config.hub ? *config.hub : process_hub();
  RequestHead& head = head_of(*ex);
  const AllowOrigin allow_origin = allowed_origin_for(head.origin, config.extra_local_origins, hub_port);
  const std::string& method = head.method;
  auto serve_file = [&](bool head_only) {
    StaticRequest req{head.path, head.target, &head.range, head_only, &allow_origin};
    serve_static(*ex, config.root, req, config.print);
  };

  if (method == "GET") {
    if (head.path == "/events") {
      // The dashboard's pages read the stream too; they are not browser sources, and the hub's figures leave them out.
      const bool dashboard = head.origin && std::ranges::find(config.extra_local_origins, *head.origin) !=
                                                config.extra_local_origins.end();
      serve_events(*ex, hub, allow_origin, config.ping_interval, !dashboard, head.target, head.last_event_id);
    } else if (head.path == "/hub-status") {
      ex->respond(json_response(hub.hub_status_json(), allow_origin));
    } else if (head.path == "/nowplaying") {
      ex->respond(json_response(hub.last_nowplaying_json(), allow_origin));
    } else if (head.path == "/lists") {
      ex->run_blocking([ex, &hub, allow_origin] { ex->respond(json_response(hub.run_lists(), allow_origin)); });
    } else if (head.path == "/dashboard" && !config.dashboard_origin.empty()) {
      // The old tab's origin is a loopback one on a port of an earlier run: readable for it. The answer holds no
      // secret (the tab knows its own token).
      const AllowOrigin any_loopback =
          head.origin && is_loopback_origin(*head.origin) ? head.origin : AllowOrigin{};
      json::Value where{{"origin", config.dashboard_origin}};
      if (!config.dashboard_folder.empty()) where["folder"] = config.dashboard_folder;
      ex->respond(json_response(json::write_json_compact(where), any_loopback));
    } else {
      serve_file(false);
    }
    return;
  }
  if (method == "POST" && is_post_route(head.path)) {
    if (!is_local_origin(head.origin)) {
      const bool from_player = is_music_player_origin(head.origin, config.music_player_origin);
      if (head.path == "/fire" && (from_player || is_null_origin(head.origin))) {
        if (!refuse_oversized(*ex)) music_player_post(ex, hub, config, from_player);
      } else {
        ex->respond(text_response(403, "Forbidden", kCrossOrigin));
      }
      return;
    }
    if (!refuse_oversized(*ex)) local_post(ex, hub, allow_origin);
    return;
  }
  if (method == "HEAD") {
    serve_file(true);
    return;
  }
  if (method == "OPTIONS") {
    if (is_music_player_origin(head.origin, config.music_player_origin)) {
      ex->respond(preflight_response(config.music_player_origin, true));
    } else if (is_null_origin(head.origin)) {
      // Lets the null-origin page's own cross-origin POST /fire through its preflight; nothing else is readable.
      ex->respond(preflight_response(std::string("null"), false));
    } else {
      ex->respond(preflight_response(allow_origin, false));
    }
    return;
  }
  ex->respond(text_response(405, "Method Not Allowed", "405"));
}

}  // namespace gc::server
