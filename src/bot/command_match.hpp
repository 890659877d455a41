#pragma once
// Which custom command or store item a chat message calls, and the reply a command makes of it: what the chat
// dispatcher does with a viewer's text once the line is parsed.

#include <string>
#include <string_view>

#include "model/command_set.hpp"

namespace gc::bot {

// The enabled custom command (by trigger or alias, ASCII case ignored) and the enabled store item a message calls;
// nothing when the set is off or the message is no command.
[[nodiscard]] const model::Command* find_custom_command(const model::CommandSet& set, std::string_view text);
[[nodiscard]] const model::StoreItem* find_store_item(const model::CommandSet& set, std::string_view text);

// A custom command's reply: {user}, {channel}, {target} (the first argument without its "@"s) and {args} filled in.
[[nodiscard]] std::string render_response(const model::Command& command, std::string_view sender,
                                          std::string_view channel, std::string_view args);

}  // namespace gc::bot
