#pragma once
// The shapes of the free-form settings files that more than one folder saves: the overlay configurations (the
// dashboard, the counters of the bot and the games, packs) and the alert file (its editor, imports, packs). Every
// save of them passes the same decoder, so an old file of another shape is kept before it is replaced.

#include <string_view>

#include "base/files.hpp"

namespace gc::model {

// An overlay configuration is any JSON value, except where the program itself keeps counts in it: "counter" and
// "chest-counter" are objects whose `stream` and `alltime` are whole numbers where present, "uptime" an object
// whose `startedAt` is one.
[[nodiscard]] Decodes overlay_config_decodes(std::string_view name);

// The alert file: an object whose `alerts` is an array.
[[nodiscard]] bool decodes_as_alert_file(std::string_view text);

}  // namespace gc::model
