/*
 * Loads and saves the OBS connection settings as a pair of files, with the password split from the
 * rest. Saving blanks the password in a copy of the record and passes it separately to
 * save_sealed_pair; loading reads both halves and lays them over the default record. A half that
 * is absent or unreadable leaves the values already there.
 */
#include "model/obs_config.hpp"

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "model/sealed_secret.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

std::string default_obs_host() { return "127.0.0.1"; }

ObsConfig default_obs_config() {
  ObsConfig config;
  config.host = default_obs_host();
  config.mic_input = "Mic/Aux";
  return config;
}

fs::path obs_config_path(const fs::path& data_root) { return imported_dir(data_root) / "obs.json"; }
fs::path obs_password_path(const fs::path& data_root) { return imported_dir(data_root) / "obs-password.bin"; }

namespace {

SealedPair obs_files(const fs::path& data_root) {
  return SealedPair{obs_config_path(data_root), obs_password_path(data_root)};
}

}  // namespace

ObsConfig get_obs_config(const fs::path& data_root, platform::DataProtection& protection) {
  ObsConfig config = default_obs_config();
  SealedPairText stored = read_sealed_pair(obs_files(data_root), protection);
  if (stored.record) {
    if (auto read = obs_config_from_text(*stored.record)) config = std::move(*read);
    else note_unreadable_settings(obs_config_path(data_root), read.error().message);
  }
  // The secret goes in last, so it overrides a password that obs.json itself may carry; with no
  // stored secret the record's own password stays.
  if (stored.secret) config.password = std::move(*stored.secret);
  return config;
}

Result<void> set_obs_config(const fs::path& data_root, const ObsConfig& config, platform::DataProtection& protection,
                            const Clock& clock) {
  // A folder that cannot be made shows up as the write failure below.
  (void)create_folders(imported_dir(data_root));
  // The caller's record is const and still supplies the password below, so the clearing is done on
  // a copy.
  ObsConfig stored = config;
  stored.password.clear();
  auto saved = save_sealed_pair(
      obs_files(data_root), write_obs_config_pretty(stored), config.password, protection,
      [](std::string_view text) { return obs_config_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write obs.json: " + saved.error().message);
  return {};
}

}  // namespace gc::model
