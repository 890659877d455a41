#pragma once
// Whole-file reads and writes. Settings and state files are always replaced whole through a temporary file in the
// same folder and one rename, so a crash leaves either the old or the new content, never a mix.

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/result.hpp"

namespace gc {

// Mode for files that hold secrets (tokens, passwords, keys): readable and writable by the user only.
inline constexpr mode_t kPrivateFileMode = 0600;
// Mode for ordinary files; the process umask still applies.
inline constexpr mode_t kDefaultFileMode = 0666;

struct WriteOptions {
  mode_t mode = kDefaultFileMode;
  // When true the mode is applied exactly (fchmod), regardless of the umask. Always the case for private files.
  bool exact_mode = false;
};

[[nodiscard]] inline WriteOptions private_file() { return WriteOptions{kPrivateFileMode, true}; }

// Reads the whole file as bytes.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates `path` and writes `bytes` in place. Only for files whose half-written state is harmless
// (temporaries); everything else goes through write_file_atomic.
[[nodiscard]] Result<void> write_file(const std::filesystem::path& path, std::string_view bytes,
                                      const WriteOptions& options = {});

// Writes `bytes` to a fresh temporary file beside `path` (a unique name ending in ".tmp") and renames it over
// `path`. On any failure the temporary file is removed and `path` is unchanged. The parent folder must exist.
[[nodiscard]] Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                             const WriteOptions& options = {});

// Creates the folder with all missing parents; an existing folder is success.
[[nodiscard]] Result<void> create_folders(const std::filesystem::path& path);

// Short user-facing text for an errno value ("No such file or directory").
[[nodiscard]] std::string errno_text(int error_number);

}  // namespace gc
