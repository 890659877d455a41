#include "base/settings_notes.hpp"

#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "base/crash_log.hpp"

namespace gc {

namespace fs = std::filesystem;

namespace {

std::mutex notes_mutex;
std::set<std::string> named;  // each file once per run
std::vector<std::string> waiting;

// What the streamer knows the file as: its path below `imported` (overlays/goals.json), else its own name.
std::string shown_name(const fs::path& path) {
  std::string below;
  fs::path p = path;
  for (int depth = 0; depth < 3 && p.has_filename(); ++depth, p = p.parent_path()) {
    below = below.empty() ? p.filename().string() : p.filename().string() + "/" + below;
    if (p.parent_path().filename() == "imported") return below;
  }
  return path.filename().string();
}

}  // namespace

void note_unreadable_settings(const fs::path& path, std::string_view why) {
  try {
    const std::string name = shown_name(path);
    const std::string text = "settings file " + name + " could not be read (" + std::string(why) +
                             "); its defaults are used until it is saved again";
    {
      std::lock_guard lock(notes_mutex);
      if (!named.insert(path.lexically_normal().string()).second) return;
      waiting.push_back(text);
    }
    append_crash_log("settings", text);
    std::printf("glowcast: %s\n", text.c_str());
    std::fflush(stdout);
  } catch (...) {
    // Out of memory while noting: the note is lost, the reader goes on with its defaults.
  }
}

std::vector<std::string> take_settings_notes() {
  std::lock_guard lock(notes_mutex);
  return std::exchange(waiting, {});
}

json::Value read_settings_value(const fs::path& path, const Decodes& decodes, json::Value defaults) {
  auto text = read_file(path);
  if (!text) {
    std::error_code ec;
    // A file that is there but cannot be opened (a link out of the data root, no permission) is named too.
    if (fs::exists(fs::symlink_status(path, ec))) note_unreadable_settings(path, text.error().message);
    return defaults;
  }
  if (decodes(*text))
    if (auto value = json::json_from_text(*text)) return std::move(*value);
  note_unreadable_settings(path, json::json_from_text(*text) ? "a value of the wrong type" : "not valid JSON");
  return defaults;
}

}  // namespace gc
