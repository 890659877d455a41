#include "server/event_stream.hpp"

#include "server/text.hpp"

namespace gc::server {

void serve_events(platform::local_http::Exchange& ex, Hub& hub, const AllowOrigin& allow_origin,
                  std::chrono::milliseconds ping_interval, bool overlay) {
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n";
  if (allow_origin) head.append("Access-Control-Allow-Origin: ").append(*allow_origin).append("\r\n");
  head.append("X-Accel-Buffering: no\r\n\r\n: connected\n\n");

  Hub::Registration reg = hub.register_client(overlay);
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
