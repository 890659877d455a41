/*
 * Stores one JSON configuration per overlay and tells open pages about changes. Names are checked
 * before they become part of a file path, both when reading and when writing. A change holds the
 * lock of its overlay while it reads the stored value, merges, saves and publishes. Reading never
 * reports an error to the caller: an unusable file is noted and answered with an empty object.
 */
#include "alerts/overlay_config.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

#include "alerts/frames.hpp"
#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "base/settings_store.hpp"
#include "model/settings_file.hpp"
#include "model/settings_shapes.hpp"
#include "server/hub_port.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

// This list only decides which page overlay_url links to; reading and saving go by is_overlay_name
// and accept names that are not in it.
const std::vector<std::string>& overlay_page_names() {
  static const std::vector<std::string> names = {
      "cam",       "poll",     "goals",     "scene",     "panel",      "songs",      "drops",
      "mouse",     "banner",   "labels",    "social",    "uptime",     "sounds",     "counter",
      "snipers",   "dropmap",  "tourney",   "loading",   "subathon",   "giveaway",   "settings",
      "audience",  "keyboard", "highlight", "standings", "nowplaying", "prediction", "controller",
      "leaderboard", "valorant-rr", "pixelcatapult", "chest-counter"};
  return names;
}

bool is_overlay_name(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.front() == '.' || name.front() == '-') return false;
  // The character is taken as unsigned because isalnum is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '_';
  });
}

Result<void> check_overlay_name(const std::string& name) {
  if (!is_overlay_name(name)) return fail("not an overlay name: " + name);
  return {};
}

fs::path overlays_dir(const fs::path& data_root) { return model::imported_dir(data_root) / "overlays"; }

json::Value get_overlay_config(const fs::path& data_root, const std::string& name) {
  if (!is_overlay_name(name)) return json::Value::object();
  const fs::path path = overlays_dir(data_root) / (name + ".json");
  auto value = read_settings_json(path);
  if (!value) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a missing target is noted too, while a
    // file that simply does not exist is the normal case and stays silent.
    if (fs::exists(fs::symlink_status(path, ec))) note_unreadable_settings(path, "not valid JSON");
    return json::Value::object();
  }
  // A page reads its configuration as an object of its types: anything else is the defaults, and named.
  if (!model::overlay_config_decodes(name)(json::write_json_compact(*value))) {
    note_unreadable_settings(path, "a value of the wrong type");
    return json::Value::object();
  }
  return std::move(*value);
}

Result<void> write_overlay_config(const fs::path& data_root, const std::string& name, const json::Value& value,
                                  const Clock& clock) {
  GC_TRY_VOID(check_overlay_name(name));
  auto saved =
      write_settings_atomic(overlays_dir(data_root) / (name + ".json"), json::write_json_pretty(value),
                            model::overlay_config_decodes(name), clock);
  if (!saved) return fail("write " + name + ".json: " + saved.error().message);
  return {};
}

std::unique_lock<std::mutex> lock_overlay_config(const std::string& name) {
  // Guards only the lookup in the map. It is released before waiting for the overlay's own mutex,
  // so a long change to one overlay does not hold up the others.
  static std::mutex map_mutex;
  static std::map<std::string, std::mutex> locks;  // nodes never move, so a handed-out mutex stays valid
  std::mutex* one;
  {
    std::lock_guard guard(map_mutex);
    // Creates the mutex on first use; entries are not removed, since another thread may be holding
    // or awaiting one.
    one = &locks[name];
  }
  return std::unique_lock(*one);
}

void push_overlay_config(const std::string& name, const json::Value& value, server::FrameSink& frames) {
  publish_frame(frames, json::Value{{"config", value}, {"name", name}, {"t", "overlay"}});
}

Result<void> set_overlay_config(const fs::path& data_root, const std::string& name, const json::Value& config,
                                const Clock& clock, server::FrameSink& frames) {
  GC_TRY_VOID(check_overlay_name(name));
  // Not recursive: a caller that already holds this overlay's lock must not call
  // set_overlay_config for it. The name is checked first, so refused names leave no entry in the
  // lock map.
  auto held = lock_overlay_config(name);
  json::Value current = get_overlay_config(data_root, name);
  if (current.is_object() && config.is_object()) {
    // Stored {"a":1,"b":2} with {"b":3} gives {"a":1,"b":3}. Nested objects are replaced whole.
    for (auto it = config.begin(); it != config.end(); ++it) current[it.key()] = it.value();
  } else {
    current = config;
  }
  GC_TRY_VOID(write_overlay_config(data_root, name, current, clock));
  // Sends the merged value and not just the change, still under the lock, so frames from this
  // function leave in the order of their saves.
  push_overlay_config(name, current, frames);
  return {};
}

// Saves without publishing, so this call alone sends no frame to an open page.
void set_uptime_started_at(const fs::path& data_root, std::int64_t ms, const Clock& clock) {
  auto held = lock_overlay_config("uptime");
  json::Value cfg = get_overlay_config(data_root, "uptime");
  if (!cfg.is_object()) cfg = json::Value::object();
  cfg["startedAt"] = ms;
  (void)write_overlay_config(data_root, "uptime", cfg, clock);
}

std::string overlay_url(const std::string& name) {
  const auto& pages = overlay_page_names();
  const bool known = std::find(pages.begin(), pages.end(), name) != pages.end();
  return server::hub_origin() + "/overlay/" + (known ? name : std::string("counter")) + ".html";
}

}  // namespace gc::alerts
