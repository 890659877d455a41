/*
 * Opens one reader's event stream: it builds the response head, registers the reader with the hub
 * using the kinds and last event id from its query, then gives the head and the reader's queue to
 * the connection's loop. The reader is in the hub's list before the stream opens, so frames sent
 * in between wait in its queue.
 */
#include "server/event_stream.hpp"

#include "platform/local_http/request.hpp"
#include "platform/local_http/response_head.hpp"
#include "server/text.hpp"

namespace gc::server {

std::vector<std::string> query_kinds(std::string_view target, std::string_view parameter) {
  std::vector<std::string> kinds;
  const auto query = target.find('?');
  if (query == std::string_view::npos) return kinds;
  for (const auto& [name, value] : platform::local_http::query_pairs(target.substr(query + 1))) {
    // A repeated parameter adds to the list and empty entries drop out: skip=a,,b&skip=c gives a,
    // b, c.
    if (name != parameter || !value) continue;
    std::string_view list = *value;
    while (!list.empty()) {
      const auto comma = list.find(',');
      const std::string_view kind = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      if (!kind.empty()) kinds.emplace_back(kind);
    }
  }
  return kinds;
}

std::string query_value(std::string_view target, std::string_view parameter) {
  const auto query = target.find('?');
  if (query == std::string_view::npos) return {};
  for (const auto& [name, value] : platform::local_http::query_pairs(target.substr(query + 1)))
    if (name == parameter && value) return std::string(*value);
  return {};
}

void serve_events(platform::local_http::Exchange& ex, Hub& hub, const AllowOrigin& allow_origin,
                  std::chrono::milliseconds ping_interval, bool overlay, std::string_view target,
                  const std::optional<std::string>& last_event_id) {
  std::string head = platform::local_http::ResponseHead(200)
                         .field("Content-Type", "text/event-stream")
                         .field("Cache-Control", "no-cache")
                         .field("Connection", "keep-alive")
                         .field_if("Access-Control-Allow-Origin", allow_origin)
                         .field("X-Accel-Buffering", "no")
                         .finish(": connected\n\n");

  // A header that is present but empty still wins over the query, and an empty id asks for no
  // missed alerts.
  const std::string since = last_event_id ? *last_event_id : query_value(target, "lastEventId");
  Hub::Registration reg = hub.register_client(overlay, query_kinds(target, "skip"), query_kinds(target, "changed"),
                                              query_kinds(target, "only"), since);
  hub.print(concat("  +events client #", reg.id, " (", reg.total, " total)\n"));
  platform::local_http::StreamOptions options;
  options.ping_interval = ping_interval;
  // Runs when the stream ends; it holds the hub by reference, so the hub must outlive the stream.
  options.on_end = [&hub, id = reg.id] {
    hub.unregister_client(id);
    hub.print(concat("  -events client #", id, "\n"));
  };
  ex.open_stream(std::move(head), std::move(reg.queue), std::move(options));
}

}  // namespace gc::server
