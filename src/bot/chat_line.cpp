/*
 * Builds a ChatLine from a raw IRC line by walking its tags once and collecting identity, roles
 * and emote count. Values that depend on more than one tag, the channel check and the name, are
 * settled after the walk because tags may come in any order.
 */
#include "bot/chat_line.hpp"

#include "chat/irc_line.hpp"

namespace gc::bot {

std::optional<ChatLine> parse_chat_line(std::string_view line) {
  auto read = chat::read_irc_line(line);
  if (!read || read->command != "PRIVMSG" || !read->has_trailing || read->trailing.empty()) return std::nullopt;

  ChatLine out;
  std::string_view display, room, source_room;
  // Keys are told apart by their length first: a line carries about fifteen tags and the bot reads each line.
  chat::for_each_tag(read->tags, [&](std::string_view key, std::string_view value) {
    // A new tag must go under the case of its exact key length, or it will never be compared.
    switch (key.size()) {
      case 2:
        if (key == "id") out.message_id = value;
        break;
      case 3:
        if (key == "mod" && value == "1") out.privileged = true;
        if (key == "vip" && value == "1") out.vip = true;
        break;
      case 6:
        if (key == "badges") {
          chat::for_each_badge(value, [&](std::string_view id) {
            // Badges and the plain tags only raise these flags, so either source is enough and
            // neither can undo the other.
            if (id == "broadcaster" || id == "moderator") out.privileged = true;
            if (id == "vip") out.vip = true;
            if (id == "subscriber" || id == "founder") out.subscriber = true;
          });
        } else if (key == "emotes") {
          out.emotes = chat::count_emotes(value);
        }
        break;
      case 7:
        if (key == "user-id") out.user_id = value;
        if (key == "room-id") room = value;
        break;
      case 9:
        if (key == "first-msg" && value == "1") out.first_message = true;
        break;
      case 10:
        if (key == "subscriber" && value == "1") out.subscriber = true;
        break;
      case 12:
        if (key == "display-name") display = value;
        break;
      case 14:
        if (key == "source-room-id") source_room = value;
        break;
      default:
        break;
    }
  });
  // With room-id 7, a source-room-id of 9 marks a foreign line; a source of 7, or none, means this
  // channel.
  out.from_other_channel = !source_room.empty() && source_room != room;
  // Tag values come escaped (IRCv3): the display name as the viewer chose it.
  out.user = chat::unescape_tag_value(display);
  if (out.user.empty()) out.user = read->nick();
  if (out.user.empty()) return std::nullopt;
  out.text = read->trailing;
  return out;
}

}  // namespace gc::bot
