#include "importer/alerts_output.hpp"

namespace gc::importer {

alerts::AlertsFile imported_alerts_file(std::string source, alerts::AlertCurrency currency) {
  alerts::AlertsFile file;
  file.schema_version = 1;
  file.source = std::move(source);
  file.currency = std::move(currency);
  return file;
}

Result<void> write_imported_alerts(const std::filesystem::path& alerts_json, const alerts::AlertsFile& file) {
  return alerts::replace_alerts_file(alerts_json, alerts::serialize_alerts_file(file));
}

}  // namespace gc::importer
