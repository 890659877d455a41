// Commands of the media tools: their status and set-up, the media folder, probing, the pickers of the clip tools,
// trimming and vertical clips.
#include <optional>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "alerts/file_dialogs.hpp"
#include "commands/app_state.hpp"
#include "app/dashboard_events.hpp"
#include "commands/command_table.hpp"
#include "media/clip_trim.hpp"
#include "media/media_probe.hpp"
#include "media/media_tools.hpp"
#include "media/media_tools_setup.hpp"
#include "media/spotify_link.hpp"
#include "media/media_session_watcher.hpp"
#include "media/vertical_crop.hpp"
#include "model/settings_file.hpp"
#include "app/desktop_integration.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::commands {

namespace {

json::Value media_tools_status() { return json::Value{{"available", media::media_tools_runnable()}}; }

// The command itself has no result. What the set-up reports reaches the page as "listener" events,
// and the outcome of emitting one is discarded.
void setup_media_tools(CommandHost&) {
  media::start_media_tools_setup([](const json::Value& event) { (void)app::emit_dashboard_event("listener", event); });
}

// Only builds the path; the folder is not created here.
std::string media_dir(app::AppState& s) { return (model::imported_dir(s.data_root) / "media").string(); }

// A failed probe returns its error through `GC_TRY` before any JSON is made. `CompactJson` marks
// the text as finished JSON, where a plain string result would be a text value.
Result<CompactJson> probe_media(std::string path) {
  return CompactJson{media::media_probe_json(GC_TRY(media::probe_media(path)))};
}

// No choice stays an empty optional and does not become empty text, so the page can tell it from a
// path.
std::optional<std::string> as_text(const std::optional<std::filesystem::path>& chosen) {
  if (!chosen) return std::nullopt;
  return chosen->string();
}

// The caller sees three outcomes: an error when the dialog fails, nothing when no file was chosen,
// or the path as text.
Result<std::optional<std::string>> pick_media_file(CommandHost& host) {
  platform::shell::FileDialogRequest request;
  request.title = "Pick media to trim";
  // A filter is a label and its extensions without dots. The second filter lets the user reach
  // files whose extension is not in this list.
  request.filter = {"Media", {"mp4", "mov", "webm", "mkv", "avi", "m4v", "flv", "gif", "mp3", "wav", "ogg", "m4a",
                              "aac", "flac", "opus", "png", "jpg", "jpeg", "webp"}};
  request.more_filters = {{"All files", {"*"}}};
  return as_text(GC_TRY(host.file_dialogs().show(request)));
}

// `ext` and `dir` are plain strings, so empty text is how the page leaves either one out.
Result<std::optional<std::string>> pick_save_path(CommandHost& host, std::string default_name, std::string ext, std::string dir) {
  platform::shell::FileDialogRequest request;
  request.save = true;
  request.title = "Save trimmed clip as";
  request.proposed_name = std::move(default_name);
  // The extension serves as both label and pattern: "mp4" gives the label "MP4" with the pattern
  // "mp4". Empty text sets no filter.
  if (!ext.empty()) {
    std::string upper = ext;
    // Only the letters a to z are raised, independent of the locale; digits and other bytes stay
    // as they are.
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    request.filter = {upper, {ext}};
  }
  std::error_code ec;
  // The folder is proposed only if it exists now. One that was since removed, or a check that
  // fails, leaves `start_folder` unset, and the `error_code` form keeps the check from throwing.
  if (!dir.empty() && std::filesystem::is_directory(dir, ec)) request.start_folder = dir;
  return as_text(GC_TRY(host.file_dialogs().show(request)));
}

// The request is filled by position. `input` and `output`, `start` and `end`, and `mute` and
// `reencode` are pairs of one type, so swapping two of them would still compile.
Result<std::string> trim_media(std::string input, std::string output, double start, double end, bool mute,
                               bool reencode) {
  return media::cut_media_clip({std::move(input), std::move(output), start, end, mute, reencode});
}

// Filled by position as well, here with three strings in a row. `layout` and `x_frac` are passed
// on without a check at this level.
Result<std::string> make_vertical(std::string input, std::string output, std::string layout, float x_frac,
                                  bool mute) {
  return media::make_vertical_clip({std::move(input), std::move(output), std::move(layout), x_frac, mute});
}

// The environment is handed over by move, but it holds a reference to the state and a plain
// pointer to the data protection. Both must outlive every use of it.
Result<void> spotify_connect(app::AppState& s, std::string client_id) {
  media::SpotifyEnvironment env;
  env.open_url = [](const std::string& url) { return app::open_external(url); };
  env.publish = [&s](const media::SpotifyUpdate& u) { media::publish_spotify_update(s, u); };
  env.protection = &platform::user_data_protection(s.data_root);
  return media::spotify_connect(s, client_id, std::move(env));
}

void spotify_disconnect(app::AppState& s) { media::spotify_disconnect(s); }
void spotify_forget(app::AppState& s) { media::spotify_forget(s); }
bool spotify_running(app::AppState& s) { return s.spotify_running_flag.is_running(); }
std::string spotify_default_client_id() { return media::spotify_default_client_id(); }
std::optional<std::string> spotify_cached_client_id(app::AppState& s) {
  return media::spotify_cached_client_id(s, platform::user_data_protection(s.data_root));
}

// The update callback refers to the state by reference, so the state must outlive the watcher's
// last update.
void smtc_start(app::AppState& s) {
  media::smtc_start(s, media::program_media_sessions(),
                    [&s](const media::MediaSessionUpdate& u) { media::publish_media_session_update(s, u); });
}
void smtc_stop_cmd(app::AppState& s) { media::smtc_stop(s); }
bool smtc_running(app::AppState& s) { return s.smtc_running_flag.is_running(); }
std::optional<std::string> smtc_last_error(app::AppState& s) { return media::smtc_last_error(s); }

}  // namespace

// The markers after each function follow its parameters in order: `app` stands for the
// `CommandHost`, `state` for the `AppState`, and `arg` names a member of the page's argument
// object. Renaming a quoted name breaks the pages that use it, while a C++ parameter can be
// renamed freely.
std::vector<Command> media_commands() {
  std::vector<Command> c;
  c.push_back(command("media_tools_status", media_tools_status));
  c.push_back(command("setup_media_tools", setup_media_tools, app));
  c.push_back(command("media_dir", media_dir, state));
  c.push_back(command("probe_media", probe_media, arg<std::string>("path")));
  // The commands that open a file dialog are registered with `picker_command`, the others here
  // with `command`.
  c.push_back(picker_command("pick_media_file", pick_media_file, app));
  c.push_back(picker_command("pick_save_path", pick_save_path, app, arg<std::string>("defaultName"),
                             arg<std::string>("ext"), arg<std::string>("dir")));
  c.push_back(command("trim_media", trim_media, arg<std::string>("input"), arg<std::string>("output"),
                      arg<double>("start"), arg<double>("end"), arg<bool>("mute"), arg<bool>("reencode")));
  // The page's name for `x_frac` is "xFrac"; the type in `arg` matches the function's float.
  c.push_back(command("make_vertical", make_vertical, arg<std::string>("input"), arg<std::string>("output"),
                      arg<std::string>("layout"), arg<float>("xFrac"), arg<bool>("mute")));
  c.push_back(command("spotify_connect", spotify_connect, state, arg<std::string>("clientId")));
  c.push_back(command("spotify_disconnect", spotify_disconnect, state));
  c.push_back(command("spotify_forget", spotify_forget, state));
  c.push_back(command("spotify_running", spotify_running, state));
  c.push_back(command("spotify_cached_client_id", spotify_cached_client_id, state));
  c.push_back(command("spotify_default_client_id", spotify_default_client_id));
  c.push_back(command("smtc_start", smtc_start, state));
  c.push_back(command("smtc_stop_cmd", smtc_stop_cmd, state));
  c.push_back(command("smtc_running", smtc_running, state));
  c.push_back(command("smtc_last_error", smtc_last_error, state));
  return c;
}

}  // namespace gc::commands
