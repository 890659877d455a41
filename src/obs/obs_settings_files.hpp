#pragma once
// OBS's own settings files, read only: the stream delay of the active profile (global.ini names the profile,
// basic.ini under basic/profiles/<profile>/ holds [Output] DelayEnable and DelaySec).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace gc::obs {

// Environment lookup seam: nothing when the variable is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
[[nodiscard]] EnvLookup process_environment();

struct ObsStreamDelay {
  std::optional<std::string> profile;  // the profile folder used; nothing when none could be determined
  bool found = false;                  // that profile's basic.ini exists
  bool enabled = false;
  std::uint32_t delay_sec = 0;
  bool operator==(const ObsStreamDelay&) const = default;
};

// A minimal reader of OBS's INI files: section and key compared without ASCII case, values trimmed, no comments,
// the first match wins. Nothing when the file cannot be read or holds no such key.
[[nodiscard]] std::optional<std::string> read_ini_value(const std::filesystem::path& path, std::string_view section,
                                                        std::string_view key);

// OBS's settings folder on Linux: $XDG_CONFIG_HOME/obs-studio (default ~/.config/obs-studio), else the Flatpak's
// ~/.var/app/com.obsproject.Studio/config/obs-studio; the first that is a folder. Nothing when neither is.
[[nodiscard]] std::optional<std::filesystem::path> obs_settings_dir(const EnvLookup& env);

// The stream delay from the settings folder `base`; never fails.
[[nodiscard]] ObsStreamDelay read_obs_stream_delay_from(const std::optional<std::filesystem::path>& base);
[[nodiscard]] ObsStreamDelay read_obs_stream_delay(const EnvLookup& env = process_environment());

}  // namespace gc::obs
