#pragma once
// One chat message as the bot's handlers see it, read from a tagged IRC line with the chat folder's reader
// (chat/irc_line.hpp); only what the ChatLine keeps is copied.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat/irc_line.hpp"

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

using chat::count_emotes;
using chat::irc_command;

}  // namespace gc::bot
