#pragma once
// The sniper report import: a detector's JSON report of accounts met again and again, condensed into the overlay
// configuration "snipers" (count, the first 8 encounters, the threshold, totalMatches), saved whole and pushed.

#include <cstddef>
#include <filesystem>

#include "alerts/file_dialogs.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"

namespace gc::games {

// List entries {count, epicId, matchIds, name, pct} of the first `limit` encounters, in the report's order.
[[nodiscard]] json::Value build_sniper_overlay(const json::Value& encounters, std::size_t limit);
// The configuration from a report's text. Errors: "not valid JSON: {}", "no `encounters` array — ...".
[[nodiscard]] Result<json::Value> sniper_overlay_from_report(std::string_view text);

// The command body: the dialog, the file, the configuration saved and pushed to `frames`. Errors: "no file picked",
// "read report: {}", those above, and the save's own.
[[nodiscard]] Result<json::Value> import_sniper_report(const std::filesystem::path& data_root,
                                                       alerts::FileDialogs& dialogs,
                                                       server::FrameSink& frames = server::process_frame_sink());

}  // namespace gc::games
