// Commands of the chat bot.
#include "app/app_state.hpp"
#include "commands/command_table.hpp"
#include "model/moderation.hpp"

namespace gc::commands {

namespace {

// Only raises the flag: the bot's worker notices it and ends, clearing its running flag itself.
void bot_stop(app::AppState& s) { s.bot_stop_flag.store(true); }

json::Value get_chatmod(app::AppState& s) { return model::get_chatmod(s.data_root); }

Result<void> set_chatmod(app::AppState& s, json::Value config) { return model::set_chatmod(s.data_root, config); }

}  // namespace

std::vector<Command> bot_commands() {
  std::vector<Command> c;
  c.push_back(command("bot_stop", bot_stop, state));
  c.push_back(command("get_chatmod", get_chatmod, state));
  c.push_back(command("set_chatmod", set_chatmod, state, arg<json::Value>("config")));
  return c;
}

}  // namespace gc::commands
