#include "bot/chat_line.hpp"

namespace gc::bot {

bool has_badge(std::string_view badges, std::string_view set_id) {
  while (!badges.empty()) {
    std::size_t comma = badges.find(',');
    std::string_view badge = badges.substr(0, comma);
    std::string_view id = badge.substr(0, badge.find('/'));
    if (id == set_id) return true;
    if (comma == std::string_view::npos) break;
    badges.remove_prefix(comma + 1);
  }
  return false;
}

std::uint32_t count_emotes(std::string_view tag) {
  std::uint32_t total = 0;
  while (!tag.empty()) {
    std::size_t slash = tag.find('/');
    std::string_view entry = tag.substr(0, slash);
    std::size_t colon = entry.find(':');
    if (colon != std::string_view::npos) {
      std::string_view ranges = entry.substr(colon + 1);
      ranges = ranges.substr(0, ranges.find(':'));
      std::uint32_t pieces = 1;
      for (char c : ranges)
        if (c == ',') ++pieces;
      total += pieces;
    }
    if (slash == std::string_view::npos) break;
    tag.remove_prefix(slash + 1);
  }
  return total;
}

std::string_view irc_command(std::string_view line) {
  if (line.starts_with('@')) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space + 1);
  }
  if (line.starts_with(':')) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space + 1);
  }
  return line.substr(0, line.find(' '));
}

std::optional<ChatLine> parse_chat_line(std::string_view line) {
  std::string_view tags;
  std::string_view rest = line;
  if (line.starts_with('@')) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    tags = line.substr(1, space - 1);
    rest = line.substr(space + 1);
  }
  constexpr std::string_view kPrivmsg = " PRIVMSG ";
  std::size_t at = rest.find(kPrivmsg);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view prefix = rest.substr(0, at);
  std::string_view after = rest.substr(at + kPrivmsg.size());
  std::size_t colon = after.find(" :");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view text = after.substr(colon + 2);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  while (prefix.starts_with(':')) prefix.remove_prefix(1);
  std::string_view login = prefix.substr(0, prefix.find('!'));

  ChatLine out;
  std::string_view display, room, source_room;
  while (!tags.empty()) {
    std::size_t semi = tags.find(';');
    std::string_view piece = tags.substr(0, semi);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = piece.substr(0, eq);
      std::string_view value = piece.substr(eq + 1);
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
            if (has_badge(value, "broadcaster") || has_badge(value, "moderator")) out.privileged = true;
            if (has_badge(value, "vip")) out.vip = true;
            if (has_badge(value, "subscriber") || has_badge(value, "founder")) out.subscriber = true;
          } else if (key == "emotes") {
            out.emotes = count_emotes(value);
          }
          break;
        case 7:
          if (key == "user-id") out.user_id = value;
          if (key == "room-id") room = value;
          break;
        case 14:
          if (key == "source-room-id") source_room = value;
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
        default:
          break;
      }
    }
    if (semi == std::string_view::npos) break;
    tags.remove_prefix(semi + 1);
  }
  out.from_other_channel = !source_room.empty() && source_room != room;
  out.user = display.empty() ? std::string(login) : std::string(display);
  if (out.user.empty()) return std::nullopt;
  out.text = text;
  return out;
}

}  // namespace gc::bot
