#pragma once
// Where Windows games keep per-user files: LOCALAPPDATA when it is set (Windows), else the same folder inside the
// default Wine prefix (WINEPREFIX, else ~/.wine): drive_c/users/<user>/AppData/Local. Nothing when neither can be
// formed.

#include <filesystem>
#include <optional>

namespace gc::games {

[[nodiscard]] std::optional<std::filesystem::path> local_app_data_dir();

}  // namespace gc::games
