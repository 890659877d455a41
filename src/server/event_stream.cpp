#include "server/event_stream.hpp"

#include "server/text.hpp"

#include <algorithm>
#include <vector>

namespace gc::server {

std::chrono::microseconds event_write_interval(std::size_t streams, std::chrono::microseconds floor) {
  const auto scaled = kEventWriteIntervalPerStream * static_cast<long>(streams);
  return std::max(floor, std::min(scaled, kEventWriteIntervalMax));
}

bool serve_events(Socket& sock, Hub& hub, const AllowOrigin& allow_origin, const EventStreamOptions& options) {
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n";
  if (allow_origin) head.append("Access-Control-Allow-Origin: ").append(*allow_origin).append("\r\n");
  head.append("X-Accel-Buffering: no\r\n\r\n");
  sock.prepare_stream();
  if (!sock.write_all(head) || !sock.write_all(": connected\n\n")) return false;

  Hub::Registration reg = hub.register_client();
  hub.print(concat("  +events client #", reg.id, " (", reg.total, " total)\n"));
  if (options.on_registered) options.on_registered(reg.queue);

  std::vector<EventLine> batch;
  std::vector<iovec> iov;
  batch.reserve(64);
  iov.reserve(64);
  bool write_ok = true;
  // Write pacing as a token bucket: one write per interval on average, with at most one interval of credit, so a
  // stream fed exactly at the pacing rate is never held back more than one wake-up.
  using SteadyClock = std::chrono::steady_clock;
  auto allowed = SteadyClock::time_point::min();
  while (true) {
    batch.clear();
    if (SteadyClock::now() < allowed) reg.queue->hold_until(allowed);
    const SseClientQueue::Wait w = reg.queue->take_all(batch, options.ping_interval);
    if (w == SseClientQueue::Wait::closed) break;
    if (w == SseClientQueue::Wait::timed_out) {
      if (!sock.write_all(": ping\n\n")) {
        write_ok = false;
        break;
      }
      continue;
    }
    saturating_sub(reg.queue->queued, batch.size());
    iov.clear();
    for (const EventLine& line : batch) iov.push_back(iovec{const_cast<char*>(line->data()), line->size()});
    if (!sock.write_all(std::span<iovec>(iov))) {
      write_ok = false;
      break;
    }
    const auto interval = event_write_interval(hub.stream_count(), options.write_interval);
    const auto written_at = SteadyClock::now();
    allowed = allowed == SteadyClock::time_point::min() ? written_at - interval
                                                       : std::max(allowed + interval, written_at - interval);
  }

  reg.queue->close_consumer();
  hub.unregister_client(reg.id);
  hub.print(concat("  -events client #", reg.id, "\n"));
  sock.close();
  return write_ok;
}

}  // namespace gc::server
