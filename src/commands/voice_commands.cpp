// Commands of voice, audio and media.
#include "app/app_state.hpp"
#include "commands/command_table.hpp"
#include "model/power_tts.hpp"

namespace gc::commands {

namespace {

// A record result keeps its declared field order.
CompactJson get_power_tts(app::AppState& s) { return {model::write_power_tts_compact(model::get_power_tts(s.data_root))}; }

Result<void> set_power_tts(app::AppState& s, json::Value config) {
  return model::set_power_tts(s.data_root, config);
}

}  // namespace

std::vector<Command> voice_commands() {
  std::vector<Command> c;
  c.push_back(command("get_power_tts", get_power_tts, state));
  c.push_back(command("set_power_tts", set_power_tts, state, arg<json::Value>("config")));
  return c;
}

}  // namespace gc::commands
