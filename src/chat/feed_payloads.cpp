/*
 * Turns chat lines, removals and alerts into the JSON objects of the hub and publishes them. The
 * build functions touch no sink, and the post functions pass their results on unchanged. Optional
 * members are left out instead of being sent empty, so a reader can test for presence.
 */
#include "chat/feed_payloads.hpp"

#include <utility>

namespace gc::chat {

std::string_view platform_word(ChatPlatform platform) {
  switch (platform) {
    case ChatPlatform::Twitch: return "twitch";
    case ChatPlatform::Kick: return "kick";
    case ChatPlatform::Youtube: return "youtube";
    case ChatPlatform::Tiktok: return "tiktok";
  }
  // Reached only by a value outside the enumerators, for example one cast from an integer.
  return "twitch";
}

std::string_view alert_word(AlertKind kind) {
  switch (kind) {
    case AlertKind::Follow: return "follow";
    case AlertKind::Subscription: return "subscription";
    case AlertKind::GiftSub: return "gift_sub";
    case AlertKind::Bits: return "bits";
    case AlertKind::Tip: return "tip";
    case AlertKind::Raid: return "raid";
  }
  return "follow";
}

json::Value build_chat_payload(ChatPlatform platform, const ChatLine& line) {
  json::Value v = json::Value::object();
  v["t"] = "chat";
  v["platform"] = platform_word(platform);
  v["capability"] = "chat";
  v["user"] = line.user;
  v["color"] = line.color;
  v["text"] = line.text;
  if (!line.badges.empty()) v["badges"] = line.badges;
  if (line.first) v["first"] = true;
  if (line.message_id && !line.message_id->empty()) v["messageId"] = *line.message_id;
  if (!line.user_id.empty()) v["userId"] = line.user_id;
  if (!line.source_room.empty()) v["sourceRoomId"] = line.source_room;
  return v;
}

json::Value build_chat_removal(ChatPlatform platform, const ChatRemoval& removal) {
  json::Value v{{"t", "chat_remove"}, {"platform", platform_word(platform)}};
  // The message id wins when both are set. With neither, the frame names only the platform and so
  // clears all its lines; a caller that merely failed to find an id must not post it.
  if (!removal.message_id.empty()) v["messageId"] = removal.message_id;
  else if (!removal.user_id.empty()) v["userId"] = removal.user_id;
  return v;
}

json::Value build_alert_payload(ChatPlatform platform, AlertKind kind, json::Value vars) {
  std::optional<std::string> event_id;
  if (vars.is_object()) {
    auto it = vars.find("_event_id");
    if (it != vars.end()) {
      if (it->is_string()) event_id = it->get<std::string>();
      // Erased whatever its type, and only after the id is copied out, because erasing invalidates
      // the iterator. Vars {"_event_id":"a1","name":"Bo"} become {"name":"Bo"} with eventId "a1"
      // beside them.
      vars.erase(it);
    }
  }
  json::Value v = json::Value::object();
  v["event"] = alert_word(kind);
  v["source"] = platform_word(platform);
  v["capability"] = "alert";
  v["vars"] = std::move(vars);
  if (event_id) v["eventId"] = *event_id;
  return v;
}

void post_chat_message(ChatPlatform platform, server::FrameSink& frames, const ChatLine& line) {
  frames.publish_chat(build_chat_payload(platform, line));
}

void post_chat_removal(ChatPlatform platform, server::FrameSink& frames, const ChatRemoval& removal) {
  frames.publish_chat(build_chat_removal(platform, removal));
}

void post_alert(ChatPlatform platform, server::FrameSink& frames, AlertKind kind, json::Value vars) {
  frames.publish_alert(build_alert_payload(platform, kind, std::move(vars)));
}

}  // namespace gc::chat
