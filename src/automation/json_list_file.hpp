#pragma once
// A settings file that holds one JSON array, grown one value at a time (markers.json, analytics.json).

#include <cstddef>
#include <filesystem>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::automation {

// The array in the file; an empty array when the file is missing, does not parse or holds something else.
[[nodiscard]] json::Value read_json_list(const std::filesystem::path& path);

// Under the path's lock: reads the list, appends `value`, keeps the last `keep` values (0: all) and writes the list
// whole, pretty-printed (a temporary renamed over the file; a file that held no array is first kept aside as
// <name>.corrupt-<unix ms>). Creates the folder when missing. Errors: the system's text.
[[nodiscard]] Result<void> append_to_json_list(const std::filesystem::path& path, const json::Value& value,
                                               std::size_t keep, const Clock& clock = system_clock());

}  // namespace gc::automation
