#pragma once
// The two documents every feed hands to the local hub: a chat line (`ChatPayload`, POST /chat) and an alert
// (`AlertPayload`, POST /fire), and the blocking post that delivers them. Both are generic JSON objects, so their
// keys come out in ascending byte order, compact.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace gc::chat {

enum class ChatPlatform : std::uint8_t { Twitch, Kick, Youtube, Tiktok };
enum class AlertKind : std::uint8_t { Follow, Subscription, GiftSub, Bits, Tip, Raid };

[[nodiscard]] std::string_view platform_word(ChatPlatform platform);
[[nodiscard]] std::string_view alert_word(AlertKind kind);

// The local hub that every feed posts to. No trailing "/".
inline constexpr std::string_view kHubBaseAddress = "http://127.0.0.1:4747";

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

// POST of the compact JSON text to hub + path; the outcome is dropped (a hub that is down loses the message).
void post_to_hub(std::string_view hub, std::string_view path, const json::Value& value);
void post_chat_message(ChatPlatform platform, std::string_view hub, const ChatLine& line);
void post_chat_removal(ChatPlatform platform, std::string_view hub, const ChatRemoval& removal);
void post_alert(ChatPlatform platform, std::string_view hub, AlertKind kind, json::Value vars);

}  // namespace gc::chat
