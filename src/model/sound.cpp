/*
 * Loads and saves the soundboard as one JSON file. Loading turns each failure into an empty list,
 * while saving hands its error to the caller. The same reader decodes on load and serves on save
 * as the test for the file being replaced.
 */
#include "model/sound.hpp"

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

json::Value sound_list_entries(const std::vector<Sound>& sounds) {
  json::Value out = json::Value::array();
  // Only the id and name go out; file, volume, redeem title and hotkey are left off.
  for (const Sound& s : sounds) out.push_back(json::Value{{"id", s.id}, {"name", s.name}});
  return out;
}

fs::path sounds_path(const fs::path& data_root) { return imported_dir(data_root) / "sounds.json"; }

std::vector<Sound> get_sounds(const fs::path& data_root) {
  auto text = read_file(sounds_path(data_root));
  // A file that cannot be read gives an empty list without a note; only text that was read but
  // does not decode is noted.
  if (!text) return {};
  auto sounds = sounds_from_text(*text);
  if (!sounds) {
    note_unreadable_settings(sounds_path(data_root), sounds.error().message);
    return {};
  }
  return std::move(*sounds);
}

Result<void> set_sounds(const fs::path& data_root, const std::vector<Sound>& sounds, const Clock& clock) {
  (void)create_folders(imported_dir(data_root));
  auto saved = save_settings_file(
      sounds_path(data_root), write_sounds_pretty(sounds),
      [](std::string_view text) { return sounds_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write sounds.json: " + saved.error().message);
  return {};
}

}  // namespace gc::model
