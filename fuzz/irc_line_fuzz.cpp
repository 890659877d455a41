// Twitch IRC lines, as the chat feed and the bot each read them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bot/chat_line.hpp"
#include "chat/twitch_irc_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto chat = gc::chat::parse_twitch_privmsg(line)) {
    // Every view points into the line.
    for (std::string_view field : {chat->id, chat->color, chat->display_name, chat->login, chat->text})
      if (!field.empty() && (field.data() < line.data() || field.data() + field.size() > line.data() + line.size()))
        __builtin_trap();
    if (chat->badge_count > chat->badges.size()) __builtin_trap();
  }
  if (auto bot = gc::bot::parse_chat_line(line)) {
    if (bot->user.empty() || bot->text.empty()) __builtin_trap();
  }
  (void)gc::bot::irc_command(line);
  return 0;
}
