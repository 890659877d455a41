/*
 * Turns single IRC lines into Twitch chat messages or moderator removals, and prepares the channel
 * name and nick for the login. Both parsers start from read_irc_line, check the command and then
 * take the details from the tag block; a line of another kind gives nothing.
 */
#include "chat/twitch_irc_line.hpp"

#include <algorithm>
#include <cstdint>

#include "base/unicode.hpp"
#include "chat/irc_line.hpp"

namespace gc::chat {

namespace {

void add_badges(TwitchChatLine& out, std::string_view value) {
  for_each_badge(value, [&](std::string_view name) {
    if (std::find(kTwitchChatBadges.begin(), kTwitchChatBadges.end(), name) == kTwitchChatBadges.end()) return;
    const auto begin = out.badges.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(out.badge_count);
    // Known names are taken once each, so badge_count cannot exceed the number of entries in
    // kTwitchChatBadges.
    if (std::find(begin, end, name) != end) return;
    out.badges[out.badge_count++] = name;
  });
}

void read_tags(TwitchChatLine& out, std::string_view block) {
  for_each_tag(block, [&](std::string_view key, std::string_view value) {
    if (key == "id")
      out.id = value;
    else if (key == "color")
      out.color = value;
    else if (key == "badges")
      add_badges(out, value);
    else if (key == "first-msg") {
      if (value == "1") out.first = true;
    } else if (key == "display-name")
      out.display_name = value;
    else if (key == "user-id")
      out.user_id = value;
    else if (key == "room-id")
      out.room_id = value;
    else if (key == "source-room-id")
      out.source_room_id = value;
  });
  // Compared after the loop because the tags may come in either order. In a shared chat, only a
  // message from another channel keeps its source room.
  if (out.source_room_id == out.room_id) out.source_room_id = {};
}

}  // namespace

std::optional<TwitchChatLine> parse_twitch_privmsg(std::string_view line) {
  auto read = read_irc_line(line);
  // An empty trailing text still passes here; post_line drops it later.
  if (!read || read->command != "PRIVMSG" || !read->has_trailing) return std::nullopt;
  TwitchChatLine out;
  out.text = read->trailing;
  out.login = read->nick();
  read_tags(out, read->tags);
  return out;
}

std::optional<TwitchRemoval> parse_twitch_removal(std::string_view line) {
  // ":tmi.twitch.tv CLEARMSG #channel :text" / ":tmi.twitch.tv CLEARCHAT #channel[ :login]"
  auto read = read_irc_line(line);
  if (!read) return std::nullopt;
  TwitchRemoval out;
  if (read->command == "CLEARMSG") {
    out.message_id = tag_value(read->tags, "target-msg-id");
    // Without the target id there is no message to point at.
    if (out.message_id.empty()) return std::nullopt;
    return out;
  }
  if (read->command != "CLEARCHAT") return std::nullopt;
  // May stay empty: Twitch leaves the tag out when the whole chat is cleared, so the result then
  // names neither a message nor a user.
  out.user_id = tag_value(read->tags, "target-user-id");
  return out;
}

// " ##Foo " becomes "foo"; "#" alone becomes empty, which run_twitch_chat refuses.
std::string normalize_twitch_channel(std::string_view channel) {
  std::string trimmed = unicode::trim_white_space(channel);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  return unicode::to_lower_full(rest);
}

// The result lies between 10000 and 809999 and depends on the length alone, so channels of equal
// length share a number.
unsigned anonymous_nick_number(std::size_t channel_bytes) {
  const std::uint32_t product = static_cast<std::uint32_t>(channel_bytes) * 911u;  // wraps modulo 2^32
  return product % 800000u + 10000u;
}

}  // namespace gc::chat
