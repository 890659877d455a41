#include "importer/alerts_output.hpp"

namespace gc::importer {

Result<void> write_imported_alerts(const std::filesystem::path& alerts_json, const alerts::AlertsFile& file) {
  return alerts::replace_alerts_file(alerts_json, alerts::serialize_alerts_file(file));
}

}  // namespace gc::importer
