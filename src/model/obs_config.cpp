#include "model/obs_config.hpp"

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

ObsConfig get_obs_config(const fs::path& data_root, platform::DataProtection& protection) {
  ObsConfig config = default_obs_config();
  if (auto text = read_whole_file(obs_config_path(data_root))) {
    if (auto read = obs_config_from_text(*text)) config = std::move(*read);
  }
  if (auto password = read_sealed_secret(obs_password_path(data_root), protection)) {
    config.password = std::move(*password);
  }
  return config;
}

Result<void> set_obs_config(const fs::path& data_root, const ObsConfig& config, platform::DataProtection& protection,
                            const Clock& clock) {
  const fs::path folder = imported_dir(data_root);
  // A folder that cannot be made shows up as the write failure below.
  (void)create_folder(folder);

  if (auto kept = keep_sealed_secret(obs_password_path(data_root), config.password, protection); !kept) {
    return fail("write obs.json: " + kept.error().message);
  }

  ObsConfig stored = config;
  stored.password.clear();
  auto saved = save_settings_file(
      obs_config_path(data_root), write_obs_config_pretty(stored),
      [](std::string_view text) { return obs_config_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write obs.json: " + saved.error().message);
  return {};
}

}  // namespace gc::model
