/*
 * Builds the JSON frames that test, preview, replay, mute and reload the overlays, reads the alert
 * list, and turns picked files into paths a design can store. Nothing is remembered between calls:
 * a replay gets the last body from its caller, and frames leave through publish_frame on the sink
 * passed in. The list is read through the settings store, and the file itself is looked at only
 * when that fails, to choose the error. Both pickers copy through pick_and_copy into folders under
 * the imported folder and build their answer from the name it returns.
 */
#include "alerts/alert_commands.hpp"

#include <algorithm>
#include <cctype>

#include "alerts/alert_file.hpp"
#include "alerts/file_dialogs.hpp"
#include "alerts/frames.hpp"
#include "alerts/picked_file.hpp"
#include "base/ascii_case.hpp"
#include "base/settings_store.hpp"
#include "model/settings_file.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

json::Value test_vars(json::Value vars) {
  // Assigning a member by name needs an object, so a null, list or number is swapped for {} first;
  // a `__test` sent by the caller is overwritten.
  if (!vars.is_object()) vars = json::Value::object();
  vars["__test"] = true;
  return vars;
}

void fire_alert(const std::string& event, json::Value vars, server::FrameSink& frames) {
  publish_frame(frames, json::Value{{"event", event}, {"vars", test_vars(std::move(vars))}});
}

void preview_alert(json::Value alert, json::Value vars, server::FrameSink& frames) {
  publish_frame(frames,
                json::Value{{"alert", std::move(alert)}, {"t", "alertPreview"}, {"vars", test_vars(std::move(vars))}});
}

Result<std::string> replay_last_alert(const std::optional<std::string>& last_fired, server::FrameSink& frames) {
  if (!last_fired) return fail("no live alert to replay yet");
  json::Value value = GC_TRY(json::json_from_text(*last_fired));
  if (!value.is_object()) return fail("the last alert is not a JSON object");
  auto vars = value.find("vars");
  // The mark is added beside the members already there: {"name":"Ann"} becomes
  // {"name":"Ann","__replay":true}. Vars that are missing or no object are replaced whole.
  if (vars != value.end() && vars->is_object())
    (*vars)["__replay"] = true;
  else
    value["vars"] = json::Value{{"__replay", true}};
  // A missing or non-text event is no error: the frame goes out as it stands, and only the
  // returned word falls back to "alert".
  auto event = value.find("event");
  std::string word = event != value.end() && event->is_string() ? event->get<std::string>() : "alert";
  publish_frame(frames, value);
  return word;
}

void send_alerts_muted(bool muted, server::FrameSink& frames) {
  publish_frame(frames, json::Value{{"mute", muted}, {"t", "control"}});
}

json::Value reload_alerts_frame() { return json::Value{{"reload", "alerts"}, {"t", "control"}}; }
json::Value reload_sync_frame() { return json::Value{{"reload", "sync"}, {"t", "control"}}; }

Result<json::Value> list_alerts(const fs::path& data_root) {
  const fs::path file = alerts_json_path(data_root);
  auto value = read_settings_json(file);
  if (value) return std::move(*value);
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as a file
  // and does not get the "import first" answer.
  if (!fs::exists(fs::symlink_status(file, ec)))
    return fail(ErrorKind::not_found, "no alerts imported yet — import a Botrix bid first");
  // There is a file, and neither it nor its backup reads: say so rather than offer an import over it.
  auto problem = read_alerts_value(file);
  // The direct read supplies the reason; when it succeeds although the store's read failed, the
  // general text stands in.
  return fail((problem ? std::string("alerts.json is not an alert file") : problem.error().message) +
              " — the file could not be read and is kept as it is");
}

namespace {

std::string media_kind_for(const std::string& name) {
  // Lower case first, so "Clip.WEBM" is a video; an unlisted or missing extension ends up as
  // "image".
  const std::string ext = ascii_lower(fs::path(name).extension().string());
  if (ext == ".webm" || ext == ".mp4" || ext == ".mov" || ext == ".m4v" || ext == ".mkv") return "video";
  if (ext == ".gif") return "gif";
  return "image";
}

}  // namespace

json::Value pick_alert_media(const fs::path& data_root, const std::string& kind, FileDialogs& dialogs) {
  std::string title;
  FileFilter filter;
  if (kind == "sound") {
    title = "Pick a sound";
    filter = {"Audio", {"mp3", "wav", "ogg", "m4a", "aac", "flac"}};
  } else if (kind == "video") {
    title = "Pick a scene video";
    filter = {"Video", {"mp4", "webm", "mov", "m4v", "mkv"}};
  } else {
    title = "Pick alert media";
    filter = {"Media", {"png", "jpg", "jpeg", "webp", "gif", "avif", "mp4", "webm", "mov", "mkv"}};
  }
  auto name = pick_and_copy(dialogs, title, filter, model::imported_dir(data_root) / "media");
  if (!name) return nullptr;
  // Only a sound pick fixes the kind; otherwise the copied file's extension decides, so
  // "intro.mp4" picked as media gives "video" and "media/intro.mp4". This path is relative to the
  // imported folder, unlike the one import_overlay_asset answers, which starts with "/imported/".
  return json::Value{{"kind", kind == "sound" ? std::string("sound") : media_kind_for(*name)},
                     {"path", "media/" + *name}};
}

std::optional<std::string> import_overlay_asset(const fs::path& data_root, FileDialogs& dialogs) {
  auto name = pick_and_copy(dialogs, "Pick a logo / image",
                            {"Image", {"png", "jpg", "jpeg", "webp", "gif", "avif"}},
                            model::imported_dir(data_root) / "overlay-assets");
  if (!name) return std::nullopt;
  return "/imported/overlay-assets/" + *name;
}

}  // namespace gc::alerts
