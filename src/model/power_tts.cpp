/*
 * Loads and saves one settings record as a JSON file in the imported folder. Loading cannot fail:
 * a file that cannot be read gives the defaults silently, one that does not decode gives them with
 * a note. Saving writes the decoded record, not the caller's JSON.
 */
#include "model/power_tts.hpp"

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

fs::path power_tts_path(const fs::path& data_root) { return imported_dir(data_root) / "powertts.json"; }

PowerTts get_power_tts(const fs::path& data_root) {
  if (auto text = read_file(power_tts_path(data_root))) {
    if (auto record = power_tts_from_text(*text)) return *record;
    else note_unreadable_settings(power_tts_path(data_root), record.error().message);
  }
  return PowerTts{};
}

Result<void> set_power_tts(const fs::path& data_root, const json::Value& config, const Clock& clock) {
  if (auto made = create_folders(imported_dir(data_root)); !made) return fail("create imported: " + made.error().message);
  // Decoded before the save, so a bad config never reaches the file, though the folder may already
  // have been created.
  auto record = power_tts_from_json(config);
  if (!record) return fail("invalid Power-up TTS config: " + record.error().message);
  auto saved = save_settings_file(
      power_tts_path(data_root), write_power_tts_pretty(*record),
      [](std::string_view text) { return power_tts_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write powertts.json: " + saved.error().message);
  return {};
}

}  // namespace gc::model
