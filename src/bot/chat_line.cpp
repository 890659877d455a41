#include "bot/chat_line.hpp"

#include "chat/irc_line.hpp"

namespace gc::bot {

std::optional<ChatLine> parse_chat_line(std::string_view line) {
  auto read = chat::read_irc_line(line);
  if (!read || read->command != "PRIVMSG" || !read->has_trailing || read->trailing.empty()) return std::nullopt;

  ChatLine out;
  std::string_view display, room, source_room;
  chat::for_each_tag(read->tags, [&](std::string_view key, std::string_view value) {
    if (key == "id") {
      out.message_id = value;
    } else if (key == "mod") {
      if (value == "1") out.privileged = true;
    } else if (key == "vip") {
      if (value == "1") out.vip = true;
    } else if (key == "badges") {
      if (chat::has_badge(value, "broadcaster") || chat::has_badge(value, "moderator")) out.privileged = true;
      if (chat::has_badge(value, "vip")) out.vip = true;
      if (chat::has_badge(value, "subscriber") || chat::has_badge(value, "founder")) out.subscriber = true;
    } else if (key == "emotes") {
      out.emotes = chat::count_emotes(value);
    } else if (key == "user-id") {
      out.user_id = value;
    } else if (key == "room-id") {
      room = value;
    } else if (key == "source-room-id") {
      source_room = value;
    } else if (key == "first-msg") {
      if (value == "1") out.first_message = true;
    } else if (key == "subscriber") {
      if (value == "1") out.subscriber = true;
    } else if (key == "display-name") {
      display = value;
    }
  });
  out.from_other_channel = !source_room.empty() && source_room != room;
  // Tag values come escaped (IRCv3): the display name as the viewer chose it.
  out.user = chat::unescape_tag_value(display);
  if (out.user.empty()) out.user = read->nick();
  if (out.user.empty()) return std::nullopt;
  out.text = read->trailing;
  return out;
}

}  // namespace gc::bot
