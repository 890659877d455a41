// Commands of voice, audio and media.
#include <optional>
#include <string>

#include "alerts/file_dialogs.hpp"
#include "app/app_state.hpp"
#include "commands/command_table.hpp"
#include "media/voice_settings.hpp"
#include "model/power_tts.hpp"
#include "server/hub.hpp"

namespace gc::commands {

namespace {

// A record result keeps its declared field order.
CompactJson get_power_tts(app::AppState& s) { return {model::write_power_tts_compact(model::get_power_tts(s.data_root))}; }

Result<void> set_power_tts(app::AppState& s, json::Value config) {
  return model::set_power_tts(s.data_root, config);
}

void publish(std::string_view frame) { server::publish_hub_frame(frame); }

void test_power_tts(app::AppState& s, std::optional<std::string> text) {
  media::test_power_tts(s.data_root, text, publish);
}

json::Value get_readout_voice(app::AppState& s) { return media::get_readout_voice(s.data_root); }

Result<void> set_readout_voice(app::AppState& s, std::optional<std::string> voice_id, bool enabled,
                               std::optional<std::uint32_t> volume) {
  return media::set_readout_voice(s.data_root, voice_id, enabled, volume);
}

std::uint32_t get_master_volume(app::AppState& s) { return media::get_master_volume(s.data_root); }

Result<void> set_master_volume(app::AppState& s, std::uint32_t volume) {
  return media::set_master_volume(s.data_root, volume, publish);
}

std::optional<std::string> pick_voice_sample() { return media::pick_voice_sample(*alerts::file_dialogs()); }

}  // namespace

std::vector<Command> voice_commands() {
  std::vector<Command> c;
  c.push_back(command("get_power_tts", get_power_tts, state));
  c.push_back(command("set_power_tts", set_power_tts, state, arg<json::Value>("config")));
  c.push_back(command("test_power_tts", test_power_tts, state, opt<std::string>("text")));
  c.push_back(command("get_readout_voice", get_readout_voice, state));
  c.push_back(command("set_readout_voice", set_readout_voice, state, opt<std::string>("voiceId"), arg<bool>("enabled"),
                      opt<std::uint32_t>("volume")));
  c.push_back(command("get_master_volume", get_master_volume, state));
  c.push_back(command("set_master_volume", set_master_volume, state, arg<std::uint32_t>("volume")));
  c.push_back(command("pick_voice_sample", pick_voice_sample));
  return c;
}

}  // namespace gc::commands
