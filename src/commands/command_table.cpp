#include "commands/command_table.hpp"

#include <iterator>

namespace gc::commands {

std::vector<Command> build_command_table() {
  std::vector<Command> table;
  for (auto group : {hub_commands, bot_commands, game_commands}) {
    auto commands = group();
    table.insert(table.end(), std::make_move_iterator(commands.begin()), std::make_move_iterator(commands.end()));
  }
  return table;
}

}  // namespace gc::commands
