#pragma once
// Which custom command or store item a chat message calls, and the reply a command makes of it: what the chat
// dispatcher does with a viewer's text once the line is parsed.

#include <string>
#include <string_view>
#include <unordered_map>

#include "model/command_set.hpp"

namespace gc::bot {

// The enabled custom commands of a set by trigger and alias, ASCII letters compared without case. In list order,
// trigger before aliases, the first to claim a name keeps it. Built once per read of commands.json, so a lookup
// does not scan every command.
class CommandIndex {
 public:
  void build(const model::CommandSet& set);
  // The command named `word` in the set the index was last built from (that set must still be unchanged).
  [[nodiscard]] const model::Command* find(const model::CommandSet& set, std::string_view word) const;

 private:
  std::unordered_map<std::string, std::size_t> by_name_;  // ASCII-lower-cased trigger or alias -> command index
};

// The enabled store item a message calls; nothing when the set or its store is off or the message is no command.
[[nodiscard]] const model::StoreItem* find_store_item(const model::CommandSet& set, std::string_view text);

// A custom command's reply: {user}, {channel}, {target} (the first argument without its "@"s) and {args} filled in.
[[nodiscard]] std::string render_response(const model::Command& command, std::string_view sender,
                                          std::string_view channel, std::string_view args);

}  // namespace gc::bot
