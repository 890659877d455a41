/*
 * Runs one WebSocket connection of a feed from opening to its end and returns why it ended. The
 * shorter run_ws_connection opens and joins, then hands over to the longer one, whose loop goes
 * through stop, `before_read`, `replaced` and the read in that order on each round. A failing hook
 * comes back with its own words for the card, while a failed open or read is marked technical, so
 * that end_in_words sends its detail to the crash log.
 */
#include "chat/ws_feed_loop.hpp"

#include <algorithm>

#include "base/crash_log.hpp"

namespace gc::chat {

websocket::ConnectOptions feed_connect_options() {
  websocket::ConnectOptions o;
  o.max_message_bytes = 1u << 20;
  return o;
}

std::string end_in_words(const ConnectionEnd& end, std::string_view service, std::string_view source) {
  if (end.technical == ConnectionEnd::none) return end.error;
  append_crash_log(source, end.error);
  if (end.technical == ConnectionEnd::unreachable)
    return "couldn't reach " + std::string(service) + " (check the internet connection; details in the crash log), "
           "trying again";
  return "lost the connection to " + std::string(service) + " (details in the crash log), reconnecting";
}

namespace {

// Leaves `technical` at none, so end_in_words returns the hook's message as it stands and logs
// nothing.
ConnectionEnd hook_failed(const Error& e) {
  ConnectionEnd end{ConnectionEnd::Failed, e.message};
  end.error_kind = e.kind;
  return end;
}

}  // namespace

ConnectionEnd run_ws_connection(WsFeedLoop& loop, const app::Flag& stop, const StatusCallback& report,
                                const FeedSeams& seams) {
  auto opened = loop.open(seams);
  if (!opened) return {ConnectionEnd::Failed, opened.error().message, opened.error().kind, ConnectionEnd::unreachable};
  websocket::Connection conn = std::move(*opened);
  if (loop.join) {
    if (auto joined = loop.join(conn); !joined) return hook_failed(joined.error());
  }
  return run_ws_connection(loop, std::move(conn), stop, report, seams);
}

ConnectionEnd run_ws_connection(WsFeedLoop& loop, websocket::Connection conn, const app::Flag& stop,
                                const StatusCallback& report, const FeedSeams& seams) {
  const Clock& clock = *seams.clock;
  auto now_ms = [&]() -> std::int64_t {
    if (!loop.monotonic) return clock.unix_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now().time_since_epoch()).count();
  };
  if (loop.report_connected) report(ConnectedReport{});
  // Starts when the loop does, so a connection that never sends a frame runs into the silence
  // limit too.
  std::int64_t last_received = now_ms();

  while (true) {
    if (stop.load()) {
      (void)conn.close(loop.stop_close_code);
      return {ConnectionEnd::Stopped, {}};
    }
    if (loop.before_read) {
      if (auto kept = loop.before_read(conn); !kept) return hook_failed(kept.error());
    }
    if (loop.replaced && loop.replaced()) {
      (void)conn.close(1000);
      return {ConnectionEnd::Replaced, {}};
    }
    std::chrono::milliseconds wait = seams.read_timeout;
    // An instant already past gives a wait of 0, one beyond the read time-out gives the time-out:
    // with 1000 ms, a wake 300 ms ahead waits 300. `wake_at` must count on the clock now_ms picks.
    if (auto at = loop.wake_at ? loop.wake_at() : std::nullopt)
      wait = std::clamp(std::chrono::milliseconds(*at - now_ms()), std::chrono::milliseconds(0), wait);
    auto got = conn.read(wait);
    if (!got) return {ConnectionEnd::Failed, got.error().message, got.error().kind, ConnectionEnd::lost};
    if (got->kind == websocket::ReadKind::nothing_yet) {
      // Judged only after a read that brought nothing, so the end can come up to about one wait
      // after the limit.
      if (now_ms() - last_received > loop.silence_limit_ms)
        return {ConnectionEnd::Failed, loop.silence_text(loop.silence_limit_ms)};
      continue;
    }
    last_received = now_ms();
    if (loop.on_frame) loop.on_frame();
    switch (got->kind) {
      case websocket::ReadKind::closed: return {ConnectionEnd::Closed, {}};
      case websocket::ReadKind::text:
        if (loop.on_text) {
          if (auto handled = loop.on_text(conn, got->data); !handled) return hook_failed(handled.error());
        }
        break;
      default: break;  // pings are answered by the client; binary frames and pongs only count as traffic
    }
  }
}

}  // namespace gc::chat
