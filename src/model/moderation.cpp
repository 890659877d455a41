/*
 * Saves and reads the chat moderation settings as JSON under the data root. Saving turns the given
 * value into the record and back into text, so the file holds what the reader accepted; reading
 * returns plain JSON with the default record as fallback. Both sides hand their file helper the
 * same text check, moderation_from_text.
 */
#include "model/moderation.hpp"

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

Moderation default_moderation() { return Moderation{}; }

fs::path chatmod_path(const fs::path& data_root) { return imported_dir(data_root) / "chatmod.json"; }

Result<void> set_chatmod(const fs::path& data_root, const json::Value& config, const Clock& clock) {
  if (auto made = create_folders(imported_dir(data_root)); !made) return fail("create imported: " + made.error().message);
  // Decoding comes first, so a refused value ends here before the save is reached.
  auto record = moderation_from_json(config);
  if (!record) return fail("invalid moderation config: " + record.error().message);
  auto saved = save_settings_file(
      chatmod_path(data_root), write_moderation_pretty(*record),
      [](std::string_view text) { return moderation_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write chatmod.json: " + saved.error().message);
  return {};
}

json::Value get_chatmod(const fs::path& data_root) {
  return read_settings_value(chatmod_path(data_root),
                             [](std::string_view text) { return moderation_from_text(text).has_value(); },
                             moderation_to_json(default_moderation()));
}

}  // namespace gc::model
