// Which custom command or store item a chat message calls, and the reply a command makes of it.
#include "bot/command_match.hpp"

#include "base/ascii_case.hpp"
#include "base/white_space.hpp"
#include "bot/chat_text.hpp"

namespace gc::bot {

const model::Command* find_custom_command(const model::CommandSet& set, std::string_view text) {
  if (!set.enabled) return nullptr;
  const std::string prefix = effective_prefix(set.prefix);
  auto word = command_word(text, prefix);
  if (!word || word->empty()) return nullptr;
  for (const auto& c : set.commands) {
    if (!c.enabled) continue;
    if (equals_ignore_ascii_case(c.trigger, *word)) return &c;
    for (const auto& alias : c.aliases)
      if (equals_ignore_ascii_case(alias, *word)) return &c;
  }
  return nullptr;
}

const model::StoreItem* find_store_item(const model::CommandSet& set, std::string_view text) {
  if (!set.enabled || !set.store_enabled) return nullptr;
  const std::string prefix = effective_prefix(set.prefix);
  auto word = command_word(text, prefix);
  if (!word || word->empty()) return nullptr;
  for (const auto& item : set.store)
    if (item.enabled && command_key(item.command, "", prefix) == *word) return &item;
  return nullptr;
}

std::string render_response(const model::Command& command, std::string_view sender, std::string_view channel,
                            std::string_view args) {
  std::string target(first_word(args));
  std::size_t ats = 0;
  while (ats < target.size() && target[ats] == '@') ++ats;
  target.erase(0, ats);
  std::string out = replace_all(command.response, "{user}", sender);
  out = replace_all(std::move(out), "{channel}", channel);
  out = replace_all(std::move(out), "{target}", target);
  return replace_all(std::move(out), "{args}", unicode::trim(args));
}

}  // namespace gc::bot
