#pragma once
// imported/sync.json: whether live alerts are held back to match the stream's broadcast delay, and by how long.
// The alert overlay reads it; the dashboard works the delay out and stores it.

#include <cstdint>
#include <filesystem>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::alerts {

// The file's value as stored, whatever its shape; {"enabled":false,"seconds":0} when it is missing or not JSON.
[[nodiscard]] json::Value get_alert_sync(const std::filesystem::path& data_root);

// Replaces the file with {"enabled","seconds"}. Error: "could not write sync.json: {os}".
[[nodiscard]] Result<void> set_alert_sync(const std::filesystem::path& data_root, bool enabled, std::uint32_t seconds,
                                          const Clock& clock = system_clock());

}  // namespace gc::alerts
