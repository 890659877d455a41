// Commands of the OBS integration: settings, the shared session, scenes and sources, streaming, the replay buffer
// and its clip capture, starting OBS and the health reports. The bodies are in src/obs.
#include <optional>

#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "commands/record_args.hpp"
#include "model/capture.hpp"
#include "model/obs_config.hpp"
#include "obs/app_obs.hpp"
#include "obs/obs_operations.hpp"
#include "obs/obs_start.hpp"
#include "obs/replay_clips.hpp"
#include "platform/protect/data_protection.hpp"
#include "platform/shell/shell.hpp"

namespace gc::commands {

namespace {

// The page learns whether a password is stored, never the password: it answers empty, with `password_set` after
// the record's own fields; an empty password in a save (or a connect) keeps the stored one, and `forgetPassword`
// removes it.
CompactJson get_obs_config(app::AppState& s) {
  model::ObsConfig config = model::get_obs_config(s.data_root, platform::user_data_protection(s.data_root));
  // Taken before the password is cleared; afterwards the answer would be false for every record.
  const bool stored = !config.password.empty();
  config.password.clear();
  std::string text = model::write_obs_config_compact(config);
  // The extra member goes in just before the closing brace. `{"port":1}` has 10 characters, so the
  // insert at 9 gives `{"port":1,"password_set":true}`. The leading comma is right only because
  // the record writes at least one field of its own.
  text.insert(text.size() - 1, stored ? ",\"password_set\":true" : ",\"password_set\":false");
  return {std::move(text)};
}

Result<void> set_obs_config(app::AppState& s, model::ObsConfig config, std::optional<bool> forget_password) {
  auto& protection = platform::user_data_protection(s.data_root);
  // Forgetting is tested first and wins even when the page also sent a password. Otherwise a sent
  // password replaces the stored one, and an empty one is filled from the store. That lookup must
  // come before the save, which writes the whole record including the password.
  if (forget_password.value_or(false)) config.password.clear();
  else if (config.password.empty()) config.password = model::get_obs_config(s.data_root, protection).password;
  return model::set_obs_config(s.data_root, config, protection);
}

// The capture record's events keep its declared field order, so they go out as text.
obs::EventSink event_sink(CommandHost&) { return obs::dashboard_event_sink(); }

// The session is copied out first, so the text is written from one snapshot and not from state
// that may change meanwhile.
CompactJson obs_capture_status(app::AppState& s) {
  return {model::write_capture_session_compact(s.capture_session.copy())};
}

// This command and the ones below reach OBS through `shared_obs`, so they work on the one session
// that belongs to the state and do not open their own.
bool obs_status(app::AppState& s) { return obs::obs_status(obs::shared_obs(s)); }

// The password goes on exactly as sent, even when empty; this wrapper does not look up the stored
// one.
Result<void> obs_connect(app::AppState& s, std::string host, std::uint16_t port, std::string password) {
  return obs::obs_connect(obs::shared_obs(s), host, port, password);
}

// Answers only yes or no, so the page gets no error text from a failed attempt, unlike with
// `obs_connect`.
bool obs_autoconnect(app::AppState& s) { return obs::obs_autoconnect(obs::shared_obs(s)); }
void obs_disconnect(app::AppState& s) { obs::obs_disconnect(obs::shared_obs(s)); }

// `program` lives only for this call, which therefore has to finish its work with it before
// returning. There is no error channel: the outcome, good or bad, is in the report.
CompactJson obs_ensure_running(app::AppState& s) {
  obs::SystemObsProgram program;
  return {obs::write_obs_start_report(obs::obs_ensure_running(obs::shared_obs(s), program))};
}

// An error leaves through `GC_TRY`, so the writer only sees a list that was really fetched.
Result<CompactJson> obs_scenes(app::AppState& s) {
  auto list = GC_TRY(obs::obs_scenes(obs::shared_obs(s)));
  return CompactJson{obs::write_scene_list(list)};
}

Result<void> obs_set_scene(app::AppState& s, std::string name) { return obs::obs_set_scene(obs::shared_obs(s), name); }

Result<std::vector<std::string>> obs_scene_sources(app::AppState& s, std::string scene) {
  return obs::obs_scene_sources(obs::shared_obs(s), scene);
}

// An absent width or height is passed on as absent, with no default filled in here.
Result<std::string> obs_add_source(app::AppState& s, std::string name, std::string url,
                                   std::optional<std::uint32_t> width, std::optional<std::uint32_t> height) {
  return obs::obs_add_source(obs::shared_obs(s), name, url, width, height);
}

Result<void> obs_mute_input(app::AppState& s, std::string input, bool muted) {
  return obs::obs_mute_input(obs::shared_obs(s), input, muted);
}

// The stream and replay commands return a `Result`, so a failure reaches the page as a rejection
// with its text and not as a false value.
Result<void> obs_start_stream(app::AppState& s) { return obs::obs_start_stream(obs::shared_obs(s)); }
Result<void> obs_stop_stream(app::AppState& s) { return obs::obs_stop_stream(obs::shared_obs(s)); }
Result<json::Value> obs_stream_status(app::AppState& s) { return obs::obs_stream_status(obs::shared_obs(s)); }
Result<void> obs_start_replay(app::AppState& s) { return obs::obs_start_replay(obs::shared_obs(s)); }
Result<void> obs_stop_replay(app::AppState& s) { return obs::obs_stop_replay(obs::shared_obs(s)); }
Result<json::Value> obs_replay_status(app::AppState& s) { return obs::obs_replay_status(obs::shared_obs(s)); }

// Saving needs two things: the capture link, built for this call from the state and the event
// sink, and the shared session. The sink sends to the dashboard and does not use `host`.
Result<std::string> obs_save_replay(CommandHost& host, app::AppState& s) {
  return obs::obs_save_replay(obs::capture_link(s, event_sink(host)), obs::shared_obs(s));
}

// Uses the same link and session as saving a replay and takes nothing from the page.
Result<std::string> obs_retry_capture(CommandHost& host, app::AppState& s) {
  return obs::obs_retry_capture(obs::capture_link(s, event_sink(host)), obs::shared_obs(s));
}

// The health reports come back as JSON values, so their text is made later by the command layer
// and not by a writer here.
Result<json::Value> obs_audio_health(app::AppState& s) { return obs::obs_audio_health(obs::shared_obs(s)); }
Result<json::Value> obs_browser_source_health(app::AppState& s) {
  return obs::obs_browser_source_health(obs::shared_obs(s));
}

}  // namespace

// The order of the markers in each entry must match the function's parameters. The names in quotes
// are what the page sends, so they have to stay the same when a C++ name changes.
std::vector<Command> obs_commands() {
  std::vector<Command> c;
  c.push_back(command("get_obs_config", get_obs_config, state));
  // `forgetPassword` is optional, and a page that leaves it out gets the same behaviour as false.
  c.push_back(command("set_obs_config", set_obs_config, state, arg<model::ObsConfig>("config"),
                      opt<bool>("forgetPassword")));
  c.push_back(command("obs_status", obs_status, state));
  // The port is a 16-bit unsigned number on both sides, so the function never sees a value above
  // 65535.
  c.push_back(command("obs_connect", obs_connect, state, arg<std::string>("host"), arg<std::uint16_t>("port"),
                      arg<std::string>("password")));
  c.push_back(command("obs_autoconnect", obs_autoconnect, state));
  c.push_back(command("obs_disconnect", obs_disconnect, state));
  // It may wait seconds for OBS to come up: on the pool, so the command thread and every card keep going.
  c.push_back(async_command("obs_ensure_running", obs_ensure_running, state));
  c.push_back(command("obs_scenes", obs_scenes, state));
  c.push_back(command("obs_set_scene", obs_set_scene, state, arg<std::string>("name")));
  c.push_back(command("obs_scene_sources", obs_scene_sources, state, arg<std::string>("scene")));
  c.push_back(command("obs_add_source", obs_add_source, state, arg<std::string>("name"), arg<std::string>("url"),
                      opt<std::uint32_t>("width"), opt<std::uint32_t>("height")));
  c.push_back(command("obs_mute_input", obs_mute_input, state, arg<std::string>("input"), arg<bool>("muted")));
  c.push_back(command("obs_start_stream", obs_start_stream, state));
  c.push_back(command("obs_stop_stream", obs_stop_stream, state));
  c.push_back(command("obs_stream_status", obs_stream_status, state));
  c.push_back(command("obs_start_replay", obs_start_replay, state));
  c.push_back(command("obs_stop_replay", obs_stop_replay, state));
  c.push_back(command("obs_replay_status", obs_replay_status, state));
  // `app` comes before `state` here because these functions take the host first.
  c.push_back(command("obs_save_replay", obs_save_replay, app, state));
  c.push_back(command("obs_retry_capture", obs_retry_capture, app, state));
  c.push_back(command("obs_capture_status", obs_capture_status, state));
  c.push_back(command("obs_audio_health", obs_audio_health, state));
  c.push_back(command("obs_browser_source_health", obs_browser_source_health, state));
  return c;
}

}  // namespace gc::commands
