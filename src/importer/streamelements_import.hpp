#pragma once
// The StreamElements import: the channel of the account token, its overlays, the alert widgets in them (one per
// event kind across all overlays), their media saved into imported/media, and one alert per widget.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/alert_file.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "importer/importer_client.hpp"
#include "importer/se_widgets.hpp"

namespace gc::importer {

// `token` is the trimmed account token (JWT). It goes only into the Authorization header of the API requests
// (never with a media request; the HTTP client drops it on a redirect to another host) and into no file, message
// or log. Errors: "requesting StreamElements channel", "StreamElements rejected the JWT (is it current?)",
// "parsing channel response", "StreamElements channel response had no id", "listing StreamElements overlays",
// "could not list overlays", "parsing overlays list", "creating <folder>", "writing alerts.json". An overlay that
// cannot be fetched or read is skipped.
[[nodiscard]] Result<ImportSummary> import_streamelements_alerts(std::string_view token,
                                                                 const std::filesystem::path& import_folder,
                                                                 const ImportOptions& options = {});

// The "_id" strings of an overlay list ({"docs": [...]} or a bare array), in order.
[[nodiscard]] std::vector<std::string> collect_overlay_ids(const json::Value& list);

// The alert record of the widget at `position` (from 1), its media and sound paths given.
[[nodiscard]] alerts::AlertDef streamelements_alert_def(const SeWidget& widget, std::uint64_t position,
                                                        std::optional<alerts::AlertMedia> media,
                                                        std::optional<alerts::AlertSound> sound);

}  // namespace gc::importer
