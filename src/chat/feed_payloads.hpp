#pragma once
// The two documents every feed hands to the local hub: a chat line (`ChatPayload`, as POST /chat takes it) and an
// alert (`AlertPayload`, as POST /fire takes it), and their publishing to a `server::FrameSink`. Both are generic
// JSON objects, so their keys come out in ascending byte order, compact.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "server/frame_sink.hpp"

namespace gc::chat {

enum class ChatPlatform : std::uint8_t { Twitch, Kick, Youtube, Tiktok };
enum class AlertKind : std::uint8_t { Follow, Subscription, GiftSub, Bits, Tip, Raid };

[[nodiscard]] std::string_view platform_word(ChatPlatform platform);
[[nodiscard]] std::string_view alert_word(AlertKind kind);

struct ChatLine {
  std::string user;
  std::string color;
  std::string text;
  std::vector<std::string> badges;
  bool first = false;
  std::optional<std::string> message_id;  // an empty id counts as none
  std::string user_id;                     // the platform's id of the viewer ("" when it gives none)
  // Shared chat: the other channel this line was sent in ("" for the streamer's own).
  std::string source_room;
};

// Lines a moderator took out of chat: one message, every line of one viewer, or (both empty) every line of the
// platform. The overlay and the dashboard's chat remove them on the frame {"t":"chat_remove"}.
struct ChatRemoval {
  std::string message_id;
  std::string user_id;
};

[[nodiscard]] json::Value build_chat_payload(ChatPlatform platform, const ChatLine& line);
// {"t":"chat_remove","platform",("messageId" | "userId")}: what the chat pages take off.
[[nodiscard]] json::Value build_chat_removal(ChatPlatform platform, const ChatRemoval& removal);
// `vars` loses its member `_event_id`; a string `_event_id` becomes `eventId`.
[[nodiscard]] json::Value build_alert_payload(ChatPlatform platform, AlertKind kind, json::Value vars);

// The payloads above, published: chat frames with `publish_chat`, alerts with `publish_alert`.
void post_chat_message(ChatPlatform platform, server::FrameSink& frames, const ChatLine& line);
void post_chat_removal(ChatPlatform platform, server::FrameSink& frames, const ChatRemoval& removal);
void post_alert(ChatPlatform platform, server::FrameSink& frames, AlertKind kind, json::Value vars);

}  // namespace gc::chat
