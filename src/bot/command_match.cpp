// Which custom command or store item a chat message calls, and the reply a command makes of it.
#include "bot/command_match.hpp"

#include "base/ascii_case.hpp"
#include "base/white_space.hpp"
#include "bot/chat_text.hpp"

namespace gc::bot {

void CommandIndex::build(const model::CommandSet& set) {
  by_name_.clear();
  for (std::size_t i = 0; i < set.commands.size(); ++i) {
    const model::Command& c = set.commands[i];
    if (!c.enabled) continue;
    // `i` counts disabled commands too, so it can index set.commands directly. try_emplace leaves
    // a name already taken untouched, which is what lets the earlier claim win.
    by_name_.try_emplace(ascii_lower(c.trigger), i);
    for (const auto& alias : c.aliases) by_name_.try_emplace(ascii_lower(alias), i);
  }
}

const model::Command* CommandIndex::find(const model::CommandSet& set, std::string_view word) const {
  auto it = by_name_.find(ascii_lower(word));
  // The size check covers a set that is now shorter than the one indexed; it does not notice
  // commands that were reordered.
  return it == by_name_.end() || it->second >= set.commands.size() ? nullptr : &set.commands[it->second];
}

const model::StoreItem* find_store_item(const model::CommandSet& set, std::string_view text) {
  if (!set.enabled || !set.store_enabled) return nullptr;
  const std::string prefix = effective_prefix(set.prefix);
  auto word = command_word(text, prefix);
  if (!word || word->empty()) return nullptr;
  // The item's word is normalised with the same prefix as the message. A blank one gives an empty
  // key, which cannot equal the non-empty word.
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
  // {args} is filled last so that a "{user}" or "{channel}" typed inside the arguments stays as
  // typed.
  return replace_all(std::move(out), "{args}", unicode::trim(args));
}

}  // namespace gc::bot
