#pragma once
// Crash-safe saving of settings files with one backup generation, and reading that falls back to the backup.
// The store knows nothing of the records it carries; each file's owner decides what to write.
//
// Saves of one target are serialised (the file layer's per-path lock), and each save writes its own uniquely
// named temporary, so two threads saving one file never share a temporary or read a torn file.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc {

// The backup beside a target, named by replacing its extension: rules.json -> rules.bak. A name without a dot, or
// whose only dot is its first character, gets the extension appended (name -> name.bak, .env -> .env.bak).
[[nodiscard]] std::filesystem::path settings_backup_path(const std::filesystem::path& target);

// Saves the complete new content: creates the parent folder, writes a fresh temporary beside the target, copies the
// current target onto the backup (itself replaced whole, so never torn), renames the temporary over the target.
// On failure the target is unchanged and no temporary remains. A target that exists but does not decode as the
// owner's record (`decodes`) is first kept as <name>.corrupt-<unix ms> (one crash-log line), so a damaged file is
// never silently lost. The error is the operating system's reason only; the owner names the file.
[[nodiscard]] Result<void> write_settings_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 const Decodes& decodes, const Clock& clock = system_clock());

// The decoder of a file whose record is any one JSON value.
[[nodiscard]] bool decodes_as_json(std::string_view text);

// The file parsed as one JSON value, else its backup, else nothing. Missing, empty, not UTF-8, trailing text or
// nesting too deep all count as unreadable. Never writes.
[[nodiscard]] std::optional<json::Value> read_settings_json(const std::filesystem::path& path);

}  // namespace gc
