#pragma once
// How the model's settings files reach the disk. Every save replaces the whole file through a temporary file and
// one rename, so a crash leaves the old or the new content. A file that exists but does not decode as its record
// is first kept as <name>.corrupt-<unix ms> with one crash-log line, so a save never silently loses it.
//
// Errors of these helpers carry only the operating system's text ("Permission denied"); callers put their own
// prefix in front ("write obs.json: ").

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace gc::model {

// data root / imported: the folder of every settings file except profiles.json.
[[nodiscard]] std::filesystem::path imported_dir(const std::filesystem::path& data_root);

// The whole file; the error is the operating system's text.
[[nodiscard]] Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the folder with any missing parents; the error is the operating system's text.
[[nodiscard]] Result<void> create_folder(const std::filesystem::path& path);

// Writes `bytes` to a fresh temporary file beside `path` and renames it over `path`. `private_file` makes the
// file 0600 whatever the umask (files holding secrets). The parent folder must exist.
[[nodiscard]] Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                        bool private_file = false);

// Creates `path`, which must not exist yet (a link planted under that name is never followed), and writes `bytes`.
// On failure nothing is left at `path`.
[[nodiscard]] Result<void> create_new_file(const std::filesystem::path& path, std::string_view bytes,
                                           bool private_file = false);

// Removes the file when it exists; a missing file is success.
[[nodiscard]] Result<void> remove_file_if_present(const std::filesystem::path& path);

// True when the text decodes as the file's record.
using Decodes = std::function<bool(std::string_view text)>;

// When `path` is a regular file whose content does not decode, copies it to <name>.corrupt-<unix ms> beside it and
// writes one crash-log line (source "settings"). Returns true when a copy was kept.
bool keep_undecodable_file(const std::filesystem::path& path, const Decodes& decodes,
                           const Clock& clock = system_clock());

// keep_undecodable_file, then replace_file.
[[nodiscard]] Result<void> save_settings_file(const std::filesystem::path& path, std::string_view bytes,
                                              const Decodes& decodes, const Clock& clock = system_clock(),
                                              bool private_file = false);

}  // namespace gc::model
