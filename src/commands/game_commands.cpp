// Commands of the game integrations and counters.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "commands/command_table.hpp"
#include "commands/record_args.hpp"
#include "games/chest_capture.hpp"
#include "games/chest_watch.hpp"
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

Result<json::Value> chest_auto_start(app::AppState& s, std::string source, model::Region region, float sensitivity) {
  return games::chest_auto_start(s, games::chest_deps(s), source, region, sensitivity);
}
json::Value chest_auto_stop(app::AppState& s) { return games::chest_auto_stop(s); }
json::Value chest_auto_status(app::AppState& s) { return games::chest_auto_status(s); }
json::Value chest_auto_frame(app::AppState& s) { return games::chest_auto_frame(s); }
Result<json::Value> chest_auto_preview(app::AppState& s, std::string source) {
  return games::chest_auto_preview(s, games::chest_deps(s), source);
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
  c.push_back(command("chest_auto_start", chest_auto_start, state, arg<std::string>("source"),
                      arg<model::Region>("region"), arg<float>("sensitivity")));
  c.push_back(command("chest_auto_stop", chest_auto_stop, state));
  c.push_back(command("chest_auto_status", chest_auto_status, state));
  c.push_back(command("chest_auto_frame", chest_auto_frame, state));
  c.push_back(command("chest_auto_preview", chest_auto_preview, state, arg<std::string>("source")));
  return c;
}

}  // namespace gc::commands
