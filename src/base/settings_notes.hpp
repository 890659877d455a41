#pragma once
// Settings files that are there but could not be read. Each is named once per run: one line on standard output,
// one in the crash log, and one waiting for the dashboard's activity feed (the command layer hands the waiting
// notes to the page after its calls). Readers that find such a file answer their record's defaults, never the
// wrong-typed value.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"

namespace gc {

// "settings file <name> could not be read (<why>); its defaults are used until it is saved again". The name is
// the path below the data root's `imported` (or the file name), never the user's folders.
void note_unreadable_settings(const std::filesystem::path& path, std::string_view why);

// The notes not yet handed to the dashboard, oldest first; taking them empties the list.
[[nodiscard]] std::vector<std::string> take_settings_notes();

// A free-form settings file as its getter answers it: the parsed value when it reads as its record (`decodes`),
// else `defaults`. A file that is there but does not read is noted.
[[nodiscard]] json::Value read_settings_value(const std::filesystem::path& path, const Decodes& decodes,
                                              json::Value defaults);

}  // namespace gc
