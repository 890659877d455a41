// Commands of voice, audio and media.
#include <optional>
#include <string>

#include "alerts/file_dialogs.hpp"
#include "commands/app_state.hpp"
#include "app/dashboard_events.hpp"
#include "app/tts_state.hpp"
#include "commands/command_table.hpp"
#include "media/python_env.hpp"
#include "media/voice_engine.hpp"
#include "media/voice_settings.hpp"
#include "model/power_tts.hpp"
#include "server/hub.hpp"

namespace gc::commands {

namespace {

// A record result keeps its declared field order.
CompactJson get_power_tts(app::AppState& s) { return {model::write_power_tts_compact(model::get_power_tts(s.data_root))}; }

// The page's JSON goes to the model unchecked by this layer; whatever error the model returns
// becomes the command's result.
Result<void> set_power_tts(app::AppState& s, json::Value config) {
  return model::set_power_tts(s.data_root, config);
}

// Returns nothing, so the page learns of no failure from here; the test reaches the overlays
// through the host's frame publisher.
void test_power_tts(CommandHost& host, app::AppState& s, std::optional<std::string> text) {
  media::test_power_tts(s.data_root, text, host.frame_publisher());
}

json::Value get_readout_voice(app::AppState& s) { return media::get_readout_voice(s.data_root); }

Result<void> set_readout_voice(app::AppState& s, std::optional<std::string> voice_id, bool enabled,
                               std::optional<std::uint32_t> volume) {
  return media::set_readout_voice(s.data_root, voice_id, enabled, volume);
}

std::uint32_t get_master_volume(app::AppState& s) { return media::get_master_volume(s.data_root); }

// Takes the host besides the state because the new volume is handed to the frame publisher as well
// as to the data folder's settings.
Result<void> set_master_volume(CommandHost& host, app::AppState& s, std::uint32_t volume) {
  return media::set_master_volume(s.data_root, volume, host.frame_publisher());
}

// An empty optional is passed on to the page as it is, so having no chosen file is an ordinary
// answer and not an error.
std::optional<std::string> pick_voice_sample(CommandHost& host) { return media::pick_voice_sample(host.file_dialogs()); }

// Starts the server with the script and voices folder of the application state. The handle of the
// running server belongs to TtsState, the same object that tts_running and tts_stop work on.
Result<void> tts_start(app::AppState& s, app::TtsState& tts, std::optional<std::string> device) {
  std::optional<std::filesystem::path> python;
  // The interpreter path is filled in only once the environment under the data folder reports
  // ready. Until then `python` stays empty and the start call is told that there is no such
  // interpreter.
  if (media::python_env_ready(s.data_root)) python = media::python_exe_path(s.data_root);
  return media::start_tts_server(tts, s.tts_server_script, python, s.voices_dir,
                                 media::normalize_tts_device(device));
}

bool tts_running(app::TtsState& tts) { return media::tts_server_running(tts); }
void tts_stop(app::TtsState& tts) { app::stop_tts_server(tts); }
std::uint16_t tts_port() { return media::kTtsPort; }

// The double braces build an object with one key, for example {"ready": true}, not an array. This
// is the same readiness check that decides in tts_start whether a Python path is passed.
json::Value tts_env_status(app::AppState& s) { return json::Value{{"ready", media::python_env_ready(s.data_root)}}; }

// The device goes on as the page gave it, whereas tts_start normalises it first. Setup events are
// emitted under the name `listener`, which the Twitch listener also uses, so a page has to tell
// them apart by their payload. The callback captures nothing and may therefore outlive this call;
// a failed emit is ignored.
Result<void> tts_setup_env(app::AppState& s, std::optional<std::string> device) {
  return media::start_tts_setup(s.data_root, s.tts_server_script, std::move(device),
                                [](const json::Value& event) { (void)app::emit_dashboard_event("listener", event); });
}

}  // namespace

// Each row lists its markers in the parameter order of its function, so changing a signature means
// changing its row too. Names in `arg` and `opt` are the ones the page sends, such as `voiceId`
// for `voice_id`; `opt` goes with a std::optional parameter.
std::vector<Command> voice_commands() {
  std::vector<Command> c;
  c.push_back(command("get_power_tts", get_power_tts, state));
  c.push_back(command("set_power_tts", set_power_tts, state, arg<json::Value>("config")));
  c.push_back(command("test_power_tts", test_power_tts, app, state, opt<std::string>("text")));
  c.push_back(command("get_readout_voice", get_readout_voice, state));
  c.push_back(command("set_readout_voice", set_readout_voice, state, opt<std::string>("voiceId"), arg<bool>("enabled"),
                      opt<std::uint32_t>("volume")));
  c.push_back(command("get_master_volume", get_master_volume, state));
  c.push_back(command("set_master_volume", set_master_volume, app, state, arg<std::uint32_t>("volume")));
  c.push_back(picker_command("pick_voice_sample", pick_voice_sample, app));
  c.push_back(command("tts_start", tts_start, state, tts_state, opt<std::string>("device")));
  c.push_back(command("tts_running", tts_running, tts_state));
  c.push_back(command("tts_stop", tts_stop, tts_state));
  c.push_back(command("tts_port", tts_port));
  c.push_back(command("tts_env_status", tts_env_status, state));
  c.push_back(command("tts_setup_env", tts_setup_env, state, opt<std::string>("device")));
  return c;
}

}  // namespace gc::commands
