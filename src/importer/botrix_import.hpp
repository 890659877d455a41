#pragma once
// The Botrix import: the widget's alert styles from Botrix's widget API, their pictures and sounds saved into
// imported/media, and one alert of the program's alert file per Botrix alert.

#include <filesystem>
#include <string>
#include <string_view>

#include "alerts/alert_file.hpp"
#include "base/result.hpp"
#include "importer/botrix_format.hpp"
#include "importer/importer_client.hpp"

namespace gc::importer {

// Fetches, reads, downloads and writes imported/alerts.json (replaced whole). `input` is the trimmed text the
// streamer pasted: a bid or an alerts URL holding "bid=". Errors are the user's texts ("requesting Botrix styles
// for bid 12345", "parsing Botrix JSON (schema may have changed)", "Botrix returned HTTP 404 Not Found. Is the bid
// correct? Body: ..."); a failure before the write leaves the earlier alerts.json as it was.
[[nodiscard]] Result<ImportSummary> import_botrix_alerts(std::string_view input,
                                                         const std::filesystem::path& import_folder,
                                                         const ImportOptions& options = {});

// The text after the first "bid=" up to the next "&", or the whole trimmed text when it holds no "bid=".
[[nodiscard]] std::string extract_botrix_bid(std::string_view input);

// The styles document of one bid, from the widget API at `endpoints().botrix_api` (the bid percent-encoded).
[[nodiscard]] Result<BotrixConfig> fetch_botrix_styles(const http::Client& client, std::string_view bid,
                                                       const Clock& clock = system_clock());

// Botrix's event label -> the program's event name ("Seguidores" -> "follow"; unknown labels lower-cased, every
// character but ASCII letters and digits made "_", "_" trimmed at both ends).
[[nodiscard]] std::string map_botrix_event(std::string_view label);

// `text` as written unless it is blank (empty or Unicode white space only); then `fallback`.
[[nodiscard]] std::string text_or_default(std::string_view text, std::string_view fallback);

// USD, "$", 1.0: the currency of an alert file whose source names none.
[[nodiscard]] alerts::AlertCurrency default_alert_currency();

// The alert file's currency for a document's donation currency.
[[nodiscard]] alerts::AlertCurrency botrix_currency(const std::optional<DonationCurrency>& currency);

}  // namespace gc::importer
