// Commands of the game integrations and counters.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "commands/command_table.hpp"
#include "games/counters.hpp"

namespace gc::commands {

namespace {

// The provider thread notices the flag and refreshes.
void valorant_provider_refresh(app::AppState& s) { s.valorant_refresh_flag.store(true); }

Result<json::Value> counter_bump(app::AppState& s, std::int64_t delta) { return games::counter_bump(s.data_root, delta); }
Result<json::Value> chest_bump(app::AppState& s, std::int64_t delta) { return games::chest_bump(s.data_root, delta); }
Result<json::Value> counter_reset(app::AppState& s, std::string scope) {
  return games::counter_reset(s.data_root, scope);
}
Result<json::Value> chest_reset(app::AppState& s, std::string scope) { return games::chest_reset(s.data_root, scope); }
Result<void> set_counter_hotkey(app::AppState& s, std::optional<std::string> plus, std::optional<std::string> minus) {
  return games::set_counter_hotkey(s, plus, minus);
}
Result<void> set_chest_hotkey(app::AppState& s, std::optional<std::string> plus, std::optional<std::string> minus) {
  return games::set_chest_hotkey(s, plus, minus);
}

}  // namespace

std::vector<Command> game_commands() {
  std::vector<Command> c;
  c.push_back(command("valorant_provider_refresh", valorant_provider_refresh, state));
  c.push_back(command("counter_bump", counter_bump, state, arg<std::int64_t>("delta")));
  c.push_back(command("counter_reset", counter_reset, state, arg<std::string>("scope")));
  c.push_back(command("set_counter_hotkey", set_counter_hotkey, state, opt<std::string>("plus"),
                      opt<std::string>("minus")));
  c.push_back(command("chest_bump", chest_bump, state, arg<std::int64_t>("delta")));
  c.push_back(command("chest_reset", chest_reset, state, arg<std::string>("scope")));
  c.push_back(command("set_chest_hotkey", set_chest_hotkey, state, opt<std::string>("plus"), opt<std::string>("minus")));
  return c;
}

}  // namespace gc::commands
