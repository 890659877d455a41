#include "server/event_stream.hpp"

#include "platform/local_http/response_head.hpp"
#include "server/text.hpp"

namespace gc::server {

void serve_events(platform::local_http::Exchange& ex, Hub& hub, const AllowOrigin& allow_origin,
                  std::chrono::milliseconds ping_interval, bool overlay) {
  std::string head = platform::local_http::ResponseHead(200)
                         .field("Content-Type", "text/event-stream")
                         .field("Cache-Control", "no-cache")
                         .field("Connection", "keep-alive")
                         .field_if("Access-Control-Allow-Origin", allow_origin)
                         .field("X-Accel-Buffering", "no")
                         .finish(": connected\n\n");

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
