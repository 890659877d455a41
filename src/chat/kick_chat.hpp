#pragma once
// The read-only Kick feed: the channel is looked up on Kick's public channel API, then its public Pusher socket is
// read; chat messages become ChatPayloads ("kick"), subscriptions, gifts and hosts become AlertPayloads. Hosts come
// from http::endpoints().kick_web and .kick_pusher.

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
// GET /api/v2/channels/<slug>. Errors: "no such Kick channel: <slug>" (404), "channel lookup blocked by Cloudflare
// (try again, or Kick changed access)" (403), the HTTP client's text, the JSON reader's text, "couldn't find
// chatroom id in Kick response", "couldn't find channel id in Kick response".
[[nodiscard]] Result<KickChannel> lookup_kick_channel(std::string_view slug);

// The live stream's viewer count; nothing when offline, unknown or the lookup fails in any way.
[[nodiscard]] std::optional<std::uint64_t> kick_live_viewers(std::string_view slug);

struct KickChatMessage {
  std::string user;
  std::string color;
  std::string text;
  std::vector<std::string> badges;
  std::string id;
};
// The `data` text of a chat message event; nothing when it is not JSON.
[[nodiscard]] std::optional<KickChatMessage> parse_kick_chat_message(std::string_view data);

// One text frame from the Pusher socket: answers Pusher pings through `send` and posts what it carries.
void handle_kick_frame(std::string_view text, std::string_view hub, const std::function<void(std::string_view)>& send);

// Fails with "no Kick channel slug given" for an empty slug; otherwise runs until the stop flag is raised and reports
// only Connected and Status.
[[nodiscard]] Result<void> run_kick_chat(std::string_view slug, std::string_view hub, const app::Flag& stop,
                                         const StatusCallback& report, const FeedSeams& seams = {});

}  // namespace gc::chat
