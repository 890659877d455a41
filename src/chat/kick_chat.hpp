#pragma once
// The read-only Kick feed: the channel is looked up on Kick's public channel API, then its public Pusher socket is
// read; chat messages become ChatPayloads ("kick"), subscriptions, gifts and hosts become AlertPayloads. Hosts come
// from http::endpoints().kick_web and .kick_pusher; the Pusher application key is .kick_pusher_key.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "chat/feed_contract.hpp"

namespace gc::chat {

// Trimmed, every leading "@" removed, lower-cased.
[[nodiscard]] std::string normalize_kick_slug(std::string_view slug);

struct KickChannel {
  std::uint64_t channel_id = 0;
  std::uint64_t chatroom_id = 0;
};
// Kick's bot protection answers the channel API 403 for programs that are not a browser, and keeps doing so.
inline constexpr std::string_view kKickLookupRefused =
    "Kick refused the channel look-up (403): its bot protection turns away programs that are not a browser. Enter "
    "your chatroom id in the chat card to connect without it";

// GET /api/v2/channels/<slug>. Errors: "no such Kick channel: <slug>" (404), kKickLookupRefused (403), the HTTP
// client's text, the JSON reader's text, "couldn't find chatroom id in Kick response", "couldn't find channel id in
// Kick response".
[[nodiscard]] Result<KickChannel> lookup_kick_channel(std::string_view slug);

// The live stream's viewer count; nothing when offline, unknown or the lookup fails in any way.
[[nodiscard]] std::optional<std::uint64_t> kick_live_viewers(std::string_view slug);

struct KickChatMessage {
  std::string user;
  std::string color;
  std::string text;
  std::vector<std::string> badges;
  std::string id;
  std::string user_id;  // the sender's numeric id, as text
};
// The `data` text of a chat message event; nothing when it is not JSON.
[[nodiscard]] std::optional<KickChatMessage> parse_kick_chat_message(std::string_view data);

// What Pusher said about the connection itself in one frame.
struct PusherError {
  std::optional<std::int64_t> code;
  std::string message;
  // 4000-4099: Pusher will refuse the same connection again (an unknown application key, over quota, ...).
  [[nodiscard]] bool is_final() const { return code && *code >= 4000 && *code <= 4099; }
  // "Pusher error 4001 (App key x not in this cluster)"
  [[nodiscard]] std::string text() const;
};
struct KickFrame {
  bool subscribed = false;  // pusher_internal:subscription_succeeded
  std::optional<PusherError> error;
};

// One text frame from the Pusher socket: answers Pusher pings through `send` and posts what it carries.
KickFrame handle_kick_frame(std::string_view text, server::FrameSink& frames,
                            const std::function<void(std::string_view)>& send);

// Fails with "no Kick channel slug given" for an empty slug; otherwise runs until the stop flag is raised and reports
// only Connected (once Pusher confirms the first subscription) and Status. A Pusher error is shown with its code; one
// that Pusher says not to retry (4000-4099) ends the feed with "kick chat stopped: " + the error.
// With `chatroom_id` the channel is not looked up: the socket reads that chatroom. A failed look-up is reported at
// once and tried again after 5 s, doubling up to 10 minutes (kick_lookup_wait_steps).
[[nodiscard]] Result<void> run_kick_chat(std::string_view slug, server::FrameSink& frames, const app::Flag& stop,
                                         const StatusCallback& report, const FeedSeams& seams = {},
                                         std::optional<std::uint64_t> chatroom_id = std::nullopt);

// 100 ms steps before the next look-up after `failures` failed ones in a row: 50, 100, 200, ... at most 6000.
[[nodiscard]] int kick_lookup_wait_steps(unsigned failures);

// The chatroom id setting (the `key` of chat_start for Kick): nothing when blank; a whole number above 0 otherwise.
[[nodiscard]] Result<std::optional<std::uint64_t>> parse_kick_chatroom_id(const std::optional<std::string>& text);

}  // namespace gc::chat
