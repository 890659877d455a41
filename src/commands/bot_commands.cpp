// Commands of the chat bot.
#include "app/app_state.hpp"
#include "commands/command_table.hpp"

namespace gc::commands {

namespace {

// Only raises the flag: the bot's worker notices it and ends, clearing its running flag itself.
void bot_stop(app::AppState& s) { s.bot_stop_flag.store(true); }

}  // namespace

std::vector<Command> bot_commands() {
  std::vector<Command> c;
  c.push_back(command("bot_stop", bot_stop, state));
  return c;
}

}  // namespace gc::commands
