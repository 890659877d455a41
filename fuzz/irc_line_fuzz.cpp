// Twitch IRC lines, as the chat feed and the bot read them through the shared reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bot/chat_line.hpp"
#include "chat/irc_line.hpp"
#include "chat/twitch_irc_line.hpp"

namespace {

// Compares addresses, not characters, so a copy of the same text elsewhere in memory fails. Empty
// fields pass first, since an absent one need not point into the line.
bool inside(std::string_view field, std::string_view line) {
  return field.empty() || (field.data() >= line.data() && field.data() + field.size() <= line.data() + line.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto read = gc::chat::read_irc_line(line)) {
    for (std::string_view field : {read->tags, read->source, read->command, read->params, read->trailing, read->nick()})
      if (!inside(field, line)) __builtin_trap();
    gc::chat::for_each_tag(read->tags, [&](std::string_view key, std::string_view value) {
      // A tag may have an empty value, but a reported key is never empty.
      if (key.empty() || !inside(key, line) || !inside(value, line)) __builtin_trap();
      // Unescaping may only keep or shorten the length: the two bytes \s become one space.
      if (gc::chat::unescape_tag_value(value).size() > value.size()) __builtin_trap();
    });
  }
  if (auto chat = gc::chat::parse_twitch_privmsg(line)) {
    // Every view points into the line.
    for (std::string_view field : {chat->id, chat->color, chat->display_name, chat->login, chat->text})
      if (!inside(field, line)) __builtin_trap();
    // The count may equal the size of badges but not pass it, or a loop up to it would run off the
    // end.
    if (chat->badge_count > chat->badges.size()) __builtin_trap();
  }
  // A line the bot accepts carries both a user and a text.
  if (auto bot = gc::bot::parse_chat_line(line)) {
    if (bot->user.empty() || bot->text.empty()) __builtin_trap();
  }
  (void)gc::chat::parse_twitch_removal(line);
  (void)gc::chat::irc_command(line);
  return 0;
}
