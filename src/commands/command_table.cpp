/*
 * Calls each group function in a fixed order and joins the lists into one table, which the
 * dispatcher later indexes by name.
 */
#include "commands/command_table.hpp"

#include <iterator>

namespace gc::commands {

std::vector<Command> build_command_table() {
  std::vector<Command> table;
  for (auto group : {shell_commands, hub_commands, alerts_commands, alert_commands, overlay_commands, pack_commands, bot_commands, voice_commands, media_commands, game_commands,
                     automation_commands, obs_commands, dashboard_commands, twitch_commands, chat_commands,
                     desktop_commands, import_commands}) {
    auto commands = group();
    // The group's list is a local about to be dropped, so its commands are moved.
    table.insert(table.end(), std::make_move_iterator(commands.begin()), std::make_move_iterator(commands.end()));
  }
  return table;
}

}  // namespace gc::commands
