// Commands of the game integrations and counters.
#include "app/app_state.hpp"
#include "commands/command_table.hpp"

namespace gc::commands {

namespace {

// The provider thread notices the flag and refreshes.
void valorant_provider_refresh(app::AppState& s) { s.valorant_refresh_flag.store(true); }

}  // namespace

std::vector<Command> game_commands() {
  std::vector<Command> c;
  c.push_back(command("valorant_provider_refresh", valorant_provider_refresh, state));
  return c;
}

}  // namespace gc::commands
