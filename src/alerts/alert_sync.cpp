/*
 * Reads and replaces sync.json, the switch and seconds of the alert delay, as one small object.
 * Reading and writing share the same shape description, so the two must change together. A save
 * sends no frame; an overlay already open learns of it through reload_sync_frame.
 */
#include "alerts/alert_sync.hpp"

#include <system_error>

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "base/settings_shape.hpp"
#include "model/settings_file.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

namespace {

fs::path sync_path(const fs::path& data_root) { return model::imported_dir(data_root) / "sync.json"; }

const Decodes& sync_shape() {
  // Seconds must be a whole number of zero or more, which fits the std::uint32_t that
  // set_alert_sync writes.
  static const Decodes shape = object_shape({{"enabled", JsonKind::boolean}, {"seconds", JsonKind::unsigned_whole}});
  return shape;
}

}  // namespace

json::Value get_alert_sync(const fs::path& data_root) {
  return read_settings_value(sync_path(data_root), sync_shape(), json::Value{{"enabled", false}, {"seconds", 0}});
}

Result<void> set_alert_sync(const fs::path& data_root, bool enabled, std::uint32_t seconds, const Clock& clock) {
  std::error_code ec;
  // The delay can be set before anything was imported, when this folder may not exist yet.
  fs::create_directories(model::imported_dir(data_root), ec);
  auto saved = save_settings_file(
      sync_path(data_root), json::write_json_pretty(json::Value{{"enabled", enabled}, {"seconds", seconds}}),
      sync_shape(), clock);
  if (!saved) return fail("could not write sync.json: " + saved.error().message);
  return {};
}

}  // namespace gc::alerts
