#pragma once
// The folder the program's settings reads and appends stay inside (the data root). Saves never write through a
// link (they rename a fresh temporary over the name); reads and appends would, so a path below the root that
// resolves through a symbolic link to somewhere outside it is refused. Paths outside the root (a file the streamer
// picked) are not checked, nor is anything while no root is set (before start-up, most tests).

#include <filesystem>

#include "base/result.hpp"

namespace gc {

// Sets the root (empty: none) and answers the one it replaces. Start-up sets it once, before any thread reads.
std::filesystem::path set_settings_root(const std::filesystem::path& root);

// Success, or "<file name> is a link out of the data root" for a path below the root that leaves it.
[[nodiscard]] Result<void> check_stays_in_settings_root(const std::filesystem::path& path);

}  // namespace gc
