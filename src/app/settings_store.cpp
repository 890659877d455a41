/*
 * Replaces a settings file by writing a sibling and renaming it over the target. Before that
 * rename the old file is copied to the backup that reading falls back to, and an undecodable one
 * is also kept under a name of its own. Saving and reading share one parse helper as the test of
 * what counts as readable.
 */
#include "app/settings_store.hpp"

#include <algorithm>
#include <system_error>

#include "app/crash_log.hpp"
#include "base/files.hpp"

namespace gc::app {

namespace fs = std::filesystem;

namespace {

fs::path with_extension(const fs::path& target, std::string_view ext) {
  const std::string name = target.filename().string();
  const size_t dot = name.rfind('.');
  // Only the last dot counts: a.b.json with "tmp" becomes a.b.tmp.
  std::string replaced = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  replaced += '.';
  replaced += ext;
  return target.parent_path() / replaced;
}

std::optional<json::Value> parse_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  auto value = json::json_from_text(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

fs::path settings_temp_path(const fs::path& target) { return with_extension(target, "tmp"); }

fs::path settings_backup_path(const fs::path& target) { return with_extension(target, "bak"); }

bool keep_undecodable_settings(const fs::path& path, const Clock& clock) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  if (parse_file(path)) return false;
  // Clamped so a clock set before 1970 cannot put a minus sign in the name. Two copies made in the
  // same millisecond share a name, and the later replaces the earlier.
  const int64_t ms = std::max<int64_t>(clock.unix_ms(), 0);
  fs::path kept = path;
  kept += ".corrupt-" + std::to_string(ms);
  if (!fs::copy_file(path, kept, fs::copy_options::overwrite_existing, ec) || ec) {
    append_crash_log("settings", "could not keep undecodable " + path.string() + ": " + ec.message());
    return false;
  }
  append_crash_log("settings", "kept undecodable " + path.string() + " as " + kept.filename().string());
  return true;
}

Result<void> write_settings_atomic(const fs::path& path, std::string_view bytes, const Clock& clock) {
  if (path.has_parent_path()) GC_TRY_VOID(create_folders(path.parent_path()));
  const fs::path temp = settings_temp_path(path);
  GC_TRY_VOID(write_file(temp, bytes));
  std::error_code ec;
  if (fs::exists(path, ec)) {
    keep_undecodable_settings(path, clock);
    // The backup is best effort: a failed copy must not stop the save. It is copied beside and renamed into place
    // so a crash during the copy never leaves a torn backup.
    const fs::path backup = settings_backup_path(path);
    fs::path backup_temp = backup;
    backup_temp += ".tmp";
    if (fs::copy_file(path, backup_temp, fs::copy_options::overwrite_existing, ec) && !ec) {
      fs::rename(backup_temp, backup, ec);
    }
    // The rename below sets `ec` afresh, so a backup failure does not reach the result of the
    // save.
    if (ec) fs::remove(backup_temp, ec);
  }
  fs::rename(temp, path, ec);
  if (ec) return fail("could not save " + path.string() + ": " + ec.message());
  return {};
}

std::optional<json::Value> read_settings_json(const fs::path& path) {
  // This tests whether parsing worked, not the value: a file holding just `null` is returned as it
  // is and the backup is not read.
  if (auto value = parse_file(path)) return value;
  return parse_file(settings_backup_path(path));
}

}  // namespace gc::app
