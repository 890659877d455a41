#pragma once
// The shapes of the free-form settings files that more than one folder saves: the overlay configurations (the
// dashboard, the counters of the bot and the games, packs) and the alert file (its editor, imports, packs). Every
// save of them passes the same decoder, so an old file of another shape is kept before it is replaced.

#include <string_view>

#include "base/files.hpp"

namespace gc::model {

// An overlay configuration is an object (a page reads nothing else from it; the dashboard may still store another
// value, which the next save keeps aside first). Where the program itself keeps values in it, their types too:
// "counter" and "chest-counter" have whole `stream` and `alltime` where present, "uptime" a whole `startedAt`,
// "valorant-rr" the rank snapshot's members (decodes_as_valorant_snapshot).
[[nodiscard]] Decodes overlay_config_decodes(std::string_view name);

// The Valorant rank snapshot (overlays/valorant-rr.json, valorant-provider-status.json): an object whose texts,
// whole numbers and `enabled` are of their types where present.
[[nodiscard]] bool decodes_as_valorant_snapshot(std::string_view text);

// The alert file: an object whose `alerts` is an array.
[[nodiscard]] bool decodes_as_alert_file(std::string_view text);

}  // namespace gc::model
