#pragma once
// Where the program keeps its files (the data root), where the two child-process scripts are, and the refresh of the
// packaged folders inside the data root.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace gc::app {

// Resolved once at start-up and never changed while the process runs.
struct AppPaths {
  std::filesystem::path data_root;
  std::filesystem::path tts_server_script;     // the voice engine's server script
  std::filesystem::path tiktok_helper_script;  // the TikTok chat helper
};

// Everything resolve_app_paths asks of the outside world, so tests can stage each candidate.
struct AppPathSources {
  std::optional<std::string> gc_root;               // raw value of GC_ROOT; nullopt when unset
  std::optional<std::filesystem::path> executable;  // the running executable; nullopt when unknown
  // The build folder fixed in at build time. An executable inside it is a development build, whose root is the
  // build folder's copy of the packaged resources (<build>/resources). nullopt disables that candidate.
  std::optional<std::filesystem::path> build_dir;
  std::function<std::optional<std::filesystem::path>()> app_data_dir;  // the per-user application-data folder
  std::function<std::optional<std::filesystem::path>()> resource_dir;  // the packaged resources beside the executable
};

// The real sources: the environment, /proc/self/exe, the build folder of this build, $XDG_DATA_HOME/glowcast (or
// ~/.local/share/glowcast) and <folder of the executable>/resources.
[[nodiscard]] AppPathSources system_app_path_sources();

// Tests GC_ROOT, then the development build's tree, else takes the installed layout and refreshes the packaged
// `overlay` and `streamdeck` folders in the data root. An installed program whose folders cannot be resolved ends
// the process ("could not resolve app-data dir" / "could not resolve resource dir").
[[nodiscard]] AppPaths resolve_app_paths(const AppPathSources& sources);

// A folder counts as a root only when <folder>/overlay/overlay.html is an existing file.
[[nodiscard]] bool is_valid_root(const std::filesystem::path& folder);

// Creates data_root/imported/media and voices_dir with their parents. Failures are ignored: they show up later as
// failures of the operations that use those folders.
void ensure_data_dirs(const std::filesystem::path& data_root, const std::filesystem::path& voices_dir);

// Copies the tree `src` over `dst`: files of the same name are replaced, every other file in `dst` stays. A missing
// `src` is success and creates nothing. Symbolic links to folders inside `src` are skipped, never followed.
// Per-entry failures are silent; only a `src` that cannot be listed is an error.
[[nodiscard]] Result<void> copy_dir_recursive(const std::filesystem::path& src, const std::filesystem::path& dst);

}  // namespace gc::app
