/*
 * Saves settings files by way of a pending file and a sibling backup, and reads them back with
 * that backup as fallback.
 */
#include "base/settings_store.hpp"

#include <system_error>

#include "base/files.hpp"

namespace gc {

namespace fs = std::filesystem;

namespace {

std::optional<json::Value> parse_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  auto value = json::json_from_text(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

bool decodes_as_json(std::string_view text) { return json::json_from_text(text).has_value(); }

fs::path settings_backup_path(const fs::path& target) {
  const std::string name = target.filename().string();
  const size_t dot = name.rfind('.');
  // sync.json gives sync.bak; a name without a dot, or with only a leading one, is kept whole, so
  // .env gives .env.bak.
  std::string replaced = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  replaced += ".bak";
  return target.parent_path() / replaced;
}

Result<void> write_settings_atomic(const fs::path& path, std::string_view bytes, const Decodes& decodes,
                                   const Clock& clock) {
  if (path.has_parent_path()) GC_TRY_VOID(create_folders(path.parent_path()));
  FileLock lock(path);
  // Written before the old file is touched: if this fails, the early return leaves target and
  // backup as they were.
  auto pending = GC_TRY(write_pending_file(path, bytes));
  std::error_code ec;
  // symlink_status looks at the name itself, so a dangling link counts as existing too.
  if (fs::exists(fs::symlink_status(path, ec))) {
    keep_undecodable_file(path, decodes, clock);
    // The backup is best effort: a failed copy must not stop the save.
    const fs::path backup = settings_backup_path(path);
    FileLock backup_lock(backup);
    (void)copy_file_atomic(path, backup);
  }
  return pending.commit();
}

std::optional<json::Value> read_settings_json(const fs::path& path) {
  // Text that does not parse falls back to the backup just like a file that cannot be read.
  if (auto value = parse_file(path)) return value;
  return parse_file(settings_backup_path(path));
}

}  // namespace gc
