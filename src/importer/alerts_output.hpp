#pragma once
// Where an import puts its result: imported/alerts.json, replaced whole.

#include <filesystem>
#include <string>

#include "alerts/alert_file.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"

namespace gc::importer {

// An empty alert file of an import from `source` ("botrix", "streamelements"), schema version 1.
[[nodiscard]] alerts::AlertsFile imported_alerts_file(std::string source, alerts::AlertCurrency currency);

// Writes the whole file through the file layer (a temporary renamed over the target), under alerts_file_mutex() as
// every other writer of alerts.json, so a reader sees the earlier file or this one, never a part; then tells the
// open overlays to read it again ({"reload":"alerts","t":"control"} to `frames`). Error: the system's reason.
[[nodiscard]] Result<void> write_imported_alerts(const std::filesystem::path& alerts_json,
                                                 const alerts::AlertsFile& file, server::FrameSink& frames);

}  // namespace gc::importer
