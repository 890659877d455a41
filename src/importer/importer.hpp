#pragma once
// The alert importer's entry points: alert setups of outside alert services, with their media, become the
// program's own alert file imported/alerts.json.

#include "importer/botrix_import.hpp"      // import_botrix_alerts and its steps
#include "importer/import_threads.hpp"     // the command bodies and their listener payloads
#include "importer/importer_client.hpp"    // ImportSummary, ImportOptions, the importer's HTTP client
#include "importer/media_download.hpp"     // download_alert_media, media_kind_for_url
#include "importer/se_widgets.hpp"         // collect_se_widgets and the widget rules
#include "importer/streamelements_import.hpp"  // import_streamelements_alerts
