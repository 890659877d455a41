// Commands of the overlay settings and live overlay controls, the soundboard's playing and importing, and the
// alert sync setting.
#include <string>
#include <system_error>
#include <vector>

#include "alerts/alert_commands.hpp"
#include "alerts/alert_sync.hpp"
#include "alerts/file_dialogs.hpp"
#include "alerts/frames.hpp"
#include "alerts/overlay_config.hpp"
#include "alerts/overlay_controls.hpp"
#include "alerts/soundboard.hpp"
#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "games/game_packs.hpp"
#include "model/settings_file.hpp"
#include "app/desktop_integration.hpp"

namespace gc::commands {

namespace {

// The name is checked before it is used to look anything up, and a refused name returns its error
// at once.
Result<json::Value> get_overlay_config(app::AppState& s, std::string name) {
  GC_TRY_VOID(alerts::check_overlay_name(name));
  return alerts::get_overlay_config(s.data_root, name);
}

// The clock and the frame sink are passed in, so the code that saves the settings does not need
// the host itself.
Result<void> set_overlay_config(CommandHost& host, app::AppState& s, std::string name, json::Value config) {
  return alerts::set_overlay_config(s.data_root, name, config, system_clock(), host.frame_sink());
}

std::string overlay_url(std::string name) { return alerts::overlay_url(name); }

json::Value loading_scan(app::AppState& s) { return games::loading_scan(s.data_root); }

// The desktop's file manager shows the folder; the opener is not waited for and its failures are ignored.
void open_loading_folder(app::AppState& s) {
  // The folder is created first, parents included, so there is something to show even before
  // anything was imported. An existing folder is no error, and a failure is left in `ec`, which is
  // not read.
  const auto folder = model::imported_dir(s.data_root) / "loading";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  app::reveal_file(folder.string());
}

// Nothing is stored: the arguments become one frame for the overlays. They are placed by position,
// and `question`, `accent` and `id` share a type, so a changed order could still compile.
void poll_control(CommandHost& host, std::string action, std::optional<std::string> question,
                  std::optional<std::vector<std::string>> options, std::optional<std::string> accent,
                  std::optional<std::string> id) {
  alerts::publish_frame(host.frame_sink(), alerts::poll_frame({std::move(action), std::move(question), std::move(options),
                                                               std::move(accent), std::move(id)}));
}

// `seconds` is signed and not checked here, so a negative number reaches the frame builder
// unchanged.
void subathon_control(CommandHost& host, std::string action, std::int64_t seconds) {
  alerts::publish_frame(host.frame_sink(), alerts::timer_frame(action, seconds));
}

void highlight_message(CommandHost& host, std::optional<std::string> user, std::string text,
                       std::optional<std::string> platform, std::optional<std::string> accent,
                       std::optional<std::int64_t> seconds, std::optional<bool> clear) {
  // The frame's fields start with the text and then the user, the reverse of the parameters above.
  // `user`, `platform` and `accent` are all optional strings, so the compiler would not notice
  // those being swapped.
  alerts::publish_frame(host.frame_sink(), alerts::highlight_frame(
      {std::move(text), std::move(user), std::move(platform), std::move(accent), seconds, clear}));
}

void pop_settings_overlay(CommandHost& host) { alerts::publish_frame(host.frame_sink(), alerts::settings_pop_frame()); }

// The state gives only the data root where the sound is looked up; the playing itself goes out
// through the frame sink.
Result<void> play_sound(CommandHost& host, app::AppState& s, std::string id) {
  return alerts::play_sound(s.data_root, id, host.frame_sink());
}

// The result is an optional without an error, so the page gets the same empty answer whatever the
// reason that nothing was imported.
std::optional<std::string> import_sound(CommandHost& host, app::AppState& s) {
  return alerts::import_sound(s.data_root, host.file_dialogs());
}

json::Value get_alert_sync(app::AppState& s) { return alerts::get_alert_sync(s.data_root); }

// The setting is saved before the overlays are told to reload, since a frame sent first could make
// them read the old values. When the save fails, the error returns at once and no frame goes out.
Result<void> set_alert_sync(CommandHost& host, app::AppState& s, bool enabled, std::uint32_t seconds) {
  GC_TRY_VOID(alerts::set_alert_sync(s.data_root, enabled, seconds));
  alerts::publish_frame(host.frame_sink(), alerts::reload_sync_frame());
  return {};
}

}  // namespace

// Each entry ties a name the page calls to a function, with markers in the order of its
// parameters: `arg` for a plain value and `opt` for a `std::optional` one.
std::vector<Command> overlay_commands() {
  std::vector<Command> c;
  c.push_back(command("overlay_url", overlay_url, arg<std::string>("name")));
  c.push_back(command("get_overlay_config", get_overlay_config, state, arg<std::string>("name")));
  c.push_back(command("set_overlay_config", set_overlay_config, app, state, arg<std::string>("name"),
                      arg<json::Value>("config")));
  // Only the action is a plain argument; the other members may be left out, as not every action
  // needs them.
  c.push_back(command("poll_control", poll_control, app, arg<std::string>("action"), opt<std::string>("question"),
                      opt<std::vector<std::string>>("options"), opt<std::string>("accent"), opt<std::string>("id")));
  c.push_back(command("subathon_control", subathon_control, app, arg<std::string>("action"),
                      arg<std::int64_t>("seconds")));
  // The order here follows the function's parameters, with the user before the text, and not the
  // order of the frame's fields.
  c.push_back(command("highlight_message", highlight_message, app, opt<std::string>("user"), arg<std::string>("text"),
                      opt<std::string>("platform"), opt<std::string>("accent"), opt<std::int64_t>("seconds"),
                      opt<bool>("clear")));
  c.push_back(command("pop_settings_overlay", pop_settings_overlay, app));
  c.push_back(command("loading_scan", loading_scan, state));
  c.push_back(command("open_loading_folder", open_loading_folder, state));
  c.push_back(command("play_sound", play_sound, app, state, arg<std::string>("id")));
  // Importing shows a file dialog, so it is the one entry here registered with `picker_command`.
  c.push_back(picker_command("import_sound", import_sound, app, state));
  c.push_back(command("get_alert_sync", get_alert_sync, state));
  // The unsigned type means the function never receives a negative number of seconds.
  c.push_back(command("set_alert_sync", set_alert_sync, app, state, arg<bool>("enabled"), arg<std::uint32_t>("seconds")));
  return c;
}

}  // namespace gc::commands
