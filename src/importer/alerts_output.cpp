#include "importer/alerts_output.hpp"

#include <mutex>

#include "alerts/alert_commands.hpp"
#include "alerts/frames.hpp"

namespace gc::importer {

alerts::AlertsFile imported_alerts_file(std::string source, alerts::AlertCurrency currency) {
  alerts::AlertsFile file;
  file.schema_version = 1;
  file.source = std::move(source);
  file.currency = std::move(currency);
  return file;
}

Result<void> write_imported_alerts(const std::filesystem::path& alerts_json, const alerts::AlertsFile& file,
                                   server::FrameSink& frames) {
  {
    // An edit or a loudness batch rewriting the file meanwhile would otherwise land over the import, or under it.
    std::lock_guard lock(alerts::alerts_file_mutex());
    GC_TRY_VOID(alerts::replace_alerts_file(alerts_json, alerts::serialize_alerts_file(file)));
  }
  // Open overlays still hold the designs of the file this one replaced.
  alerts::publish_frame(frames, alerts::reload_alerts_frame());
  return {};
}

}  // namespace gc::importer
