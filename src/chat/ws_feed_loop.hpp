#pragma once
// One WebSocket connection of a feed, from open to its end: open, join, then read with the feed's read time-out,
// a silence watchdog, and the feed's handling of text frames. The Twitch chat feed, the chat bot, Kick and the
// donation sockets share it; what differs between them is in the hooks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "chat/feed_contract.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::chat {

struct ConnectionEnd {
  // Replaced: `replaced` said a new connection takes over; this one was closed in order.
  enum Kind { Stopped, Closed, Failed, Replaced } kind = Failed;
  std::string error;  // for Failed
  ErrorKind error_kind = ErrorKind::other;  // for Failed: the kind of the error that ended it
  // The WebSocket client's own failure (address, transport, status) when opening or reading: detail for the crash
  // log, not for the card.
  enum Technical { none, unreachable, lost } technical = none;
};

// What a feed says on its card for an end: the words for a technical failure (its detail goes to the crash log
// under `source`), else the feed's own text.
[[nodiscard]] std::string end_in_words(const ConnectionEnd& end, std::string_view service, std::string_view source);

struct WsFeedLoop {
  // The connection ends once more than this has passed since the last frame; the hooks may change it.
  std::int64_t silence_limit_ms = 60'000;
  std::function<std::string(std::int64_t limit_ms)> silence_text;
  bool report_connected = true;  // report Connected once joined
  // The clock of the silence watchdog and of `wake_at`: the feed's wall clock (unix ms), or its monotonic clock (ms)
  // for a caller that judges a suspend itself.
  bool monotonic = false;
  std::uint16_t stop_close_code = 1000;  // the close frame sent on stop (0: one without a status code)
  std::function<Result<websocket::Connection>(const FeedSeams&)> open;
  std::function<Result<void>(websocket::Connection&)> join;                      // failure ends the connection
  std::function<Result<void>(websocket::Connection&)> before_read;               // keep-alives; failure ends it
  // The clock instant (ms) by which `before_read` must run again; a read waits no longer than that.
  std::function<std::optional<std::int64_t>()> wake_at;
  std::function<Result<void>(websocket::Connection&, std::string_view)> on_text;  // failure ends the connection
  std::function<void()> on_frame;  // every frame that arrives, of any kind, before it is handled
  // Asked after `before_read`: true when a new connection takes over (the caller holds it, joined); this one is
  // closed and the loop ends with Replaced.
  std::function<bool()> replaced;
};

// Connect options of every feed socket: a frame larger than 1 MiB ends the connection (reported, then reconnected)
// instead of growing memory.
[[nodiscard]] websocket::ConnectOptions feed_connect_options();

[[nodiscard]] ConnectionEnd run_ws_connection(WsFeedLoop& loop, const app::Flag& stop,
                                              const StatusCallback& report, const FeedSeams& seams);
// The same for a connection the caller opened and joined already (one that took over from another).
[[nodiscard]] ConnectionEnd run_ws_connection(WsFeedLoop& loop, websocket::Connection conn, const app::Flag& stop,
                                              const StatusCallback& report, const FeedSeams& seams);

}  // namespace gc::chat
