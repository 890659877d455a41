#pragma once
// Crash-safe saving of settings files with one backup generation, and reading that falls back to the backup.
// The store knows nothing of the records it carries; each file's owner decides what to write.
//
// No lock is taken: one target must not be saved from two threads at once (they would share the temporary and
// backup names). Different files are independent.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::app {

// Sibling names made by replacing the target's extension: rules.json -> rules.tmp / rules.bak. A name without a dot,
// or whose only dot is its first character, gets the extension appended (name -> name.tmp, .env -> .env.tmp).
[[nodiscard]] std::filesystem::path settings_temp_path(const std::filesystem::path& target);
[[nodiscard]] std::filesystem::path settings_backup_path(const std::filesystem::path& target);

// Saves the complete new content: creates the parent folder, writes the temporary file, copies the current target
// onto the backup (through <backup>.tmp and a rename, so the backup is never torn either), renames the temporary
// file over the target. When the rename fails the target is unchanged and
// the temporary file remains. A target that exists but does not decode is first kept as
// <name>.corrupt-<unix ms> (one crash-log line), so a damaged file is never silently lost.
[[nodiscard]] Result<void> write_settings_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 const Clock& clock = system_clock());

// The file parsed as one JSON value, else its backup, else nothing. Missing, empty, not UTF-8, trailing text or
// nesting too deep all count as unreadable. Never writes.
[[nodiscard]] std::optional<json::Value> read_settings_json(const std::filesystem::path& path);

// When `path` is an existing regular file that does not decode as one JSON value, copies it to
// <name>.corrupt-<unix ms> beside it and records that in the crash log. Returns true when a copy was kept.
// For owners that replace their files without the store.
bool keep_undecodable_settings(const std::filesystem::path& path, const Clock& clock = system_clock());

}  // namespace gc::app
