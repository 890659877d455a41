#include "server/event_stream.hpp"

#include "server/text.hpp"

namespace gc::server {

std::vector<std::string> skipped_kinds(std::string_view target) {
  std::vector<std::string> kinds;
  const auto query = target.find('?');
  if (query == std::string_view::npos) return kinds;
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (!pair.starts_with("skip=")) continue;
    std::string_view list = pair.substr(5);
    while (!list.empty()) {
      const auto comma = list.find(',');
      const std::string_view kind = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      if (!kind.empty()) kinds.emplace_back(kind);
    }
  }
  return kinds;
}

void serve_events(platform::local_http::Exchange& ex, Hub& hub, const AllowOrigin& allow_origin,
                  std::chrono::milliseconds ping_interval, bool overlay, std::vector<std::string> skip) {
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n";
  if (allow_origin) head.append("Access-Control-Allow-Origin: ").append(*allow_origin).append("\r\n");
  head.append("X-Accel-Buffering: no\r\n\r\n: connected\n\n");

  Hub::Registration reg = hub.register_client(overlay, std::move(skip));
  hub.print(concat("  +events client #", reg.id, " (", reg.total, " total)\n"));
  platform::local_http::StreamOptions options;
  options.ping_interval = ping_interval;
  options.on_end = [&hub, id = reg.id] {
    hub.unregister_client(id);
    hub.print(concat("  -events client #", id, "\n"));
  };
  ex.open_stream(std::move(head), std::move(reg.queue), std::move(options));
}

}  // namespace gc::server
