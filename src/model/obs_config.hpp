#pragma once
// OBS connection settings, `ObsConfig`, in imported/obs.json. The password never sits in obs.json: it is kept
// protected for the user in imported/obs-password.bin (0600) and put back into the record on loading. A password
// found in the clear in an older obs.json still loads and moves into the protected file at the next save.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::model {

// Default-constructed, the record holds the per-key defaults (what `{}` reads as). The record used for a missing
// or unreadable obs.json differs in `mic_input`: see default_obs_config().
struct ObsConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 4455;
  std::string password;
  std::string privacy_scene;
  std::string main_scene;
  std::string mic_input;
  bool clip_on_raid = false;
  double clip_on_tip_min = 0;
  bool operator==(const ObsConfig&) const = default;
};
GC_RECORD_WITH_DEFAULTS(ObsConfig, "ObsConfig",
                        GC_FIELD(host), GC_FIELD(port), GC_FIELD_CODEC(password, "password", record::SecretText),
                        GC_FIELD(privacy_scene), GC_FIELD(main_scene), GC_FIELD(mic_input), GC_FIELD(clip_on_raid), GC_FIELD(clip_on_tip_min))
GC_RECORD_OPERATIONS(ObsConfig, obs_config)

[[nodiscard]] std::string default_obs_host();
// The record that stands in for a missing or unreadable obs.json: the per-key defaults with `mic_input` "Mic/Aux".
[[nodiscard]] ObsConfig default_obs_config();

[[nodiscard]] std::filesystem::path obs_config_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path obs_password_path(const std::filesystem::path& data_root);

// Loads obs.json (the default record when it is missing or does not read) and takes the password from
// obs-password.bin when that file unprotects to UTF-8 text. Never fails. The dashboard's `get_obs_config` answers
// write_obs_config_compact of it, password included.
[[nodiscard]] ObsConfig get_obs_config(const std::filesystem::path& data_root, platform::DataProtection& protection);

// Stores the password first (protected into obs-password.bin, or removes that file for an empty password), then
// writes obs.json with an empty `password`. Errors: "write obs.json: {reason}"; when the password step fails,
// obs.json is left as it was.
[[nodiscard]] Result<void> set_obs_config(const std::filesystem::path& data_root, const ObsConfig& config,
                                          platform::DataProtection& protection, const Clock& clock = system_clock());

}  // namespace gc::model
