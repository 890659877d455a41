#pragma once
// One chat message as the bot's handlers see it, and the parser of Twitch's tagged IRC lines. The parser works on
// views of the line and copies only what the ChatLine keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gc::bot {

struct ChatLine {
  std::string user;        // display-name tag, else the login of the prefix; never empty
  std::string user_id;     // user-id tag
  std::string message_id;  // id tag
  std::string text;        // never empty
  std::uint32_t emotes = 0;
  bool privileged = false;  // broadcaster or moderator
  bool vip = false;
  bool subscriber = false;  // subscriber or founder
  bool first_message = false;
  // Shared chat: sent in another channel (its `source-room-id` is not this `room-id`); the bot leaves it alone.
  bool from_other_channel = false;
};

// A PRIVMSG line (optional "@tags", optional ":prefix") as a ChatLine; nothing for every other line, and for a
// message whose user or text is empty.
[[nodiscard]] std::optional<ChatLine> parse_chat_line(std::string_view line);

// The IRC command word of a line, after its optional tags and prefix ("NOTICE", "PRIVMSG", "PING").
[[nodiscard]] std::string_view irc_command(std::string_view line);

// Emote uses in an `emotes` tag value ("25:0-4,6-10/354:12-16" is 3).
[[nodiscard]] std::uint32_t count_emotes(std::string_view tag);

// True when a comma-separated badges value holds a badge with exactly this set id ("moderator/1" is "moderator").
[[nodiscard]] bool has_badge(std::string_view badges, std::string_view set_id);

}  // namespace gc::bot
