#pragma once
// Reading Fortnite's graphics settings (GameUserSettings.ini) for the dashboard's settings card. The file belongs to
// the game and is only read. Its place: imported/fortnite.json {"gameUserSettings": path} when set, else
// FortniteGame/Saved/Config/WindowsClient/GameUserSettings.ini in local_app_data_dir().

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::games {

// The value of the first line whose trimmed form begins with `key=`, trimmed.
[[nodiscard]] std::optional<std::string> read_ini_key(std::string_view text, std::string_view key);
// {found, fpsCap, fullscreen, motionBlur, resX, resY, showGrass, vsync} from the file's text.
[[nodiscard]] json::Value fortnite_graphics_from_ini(std::string_view text);

[[nodiscard]] std::optional<std::filesystem::path> fortnite_settings_path(const std::filesystem::path& data_root);
// The command body. Errors: "no LOCALAPPDATA", "Fortnite config not found — launch Fortnite once so it writes its
// settings".
[[nodiscard]] Result<json::Value> read_fortnite_graphics(const std::filesystem::path& data_root);

}  // namespace gc::games
