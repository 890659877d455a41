#pragma once
// Overlay configurations: one free-form JSON value per overlay page in imported/overlays/<name>.json, read by the
// page when it loads and pushed to it as an `overlay` frame when it changes.
//
// Overlay names come from the dashboard, from packs and from other callers and become file names, so a name is
// checked before any path is built: only plain names of letters, digits, "-" and "_" are overlay names.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"

namespace gc::alerts {

// The 32 overlay pages, in the dashboard's order.
[[nodiscard]] const std::vector<std::string>& overlay_page_names();

[[nodiscard]] bool is_overlay_name(const std::string& name);
// "not an overlay name: {name}" for a name that is not one.
[[nodiscard]] Result<void> check_overlay_name(const std::string& name);

[[nodiscard]] std::filesystem::path overlays_dir(const std::filesystem::path& data_root);

// The stored value (with the settings store's backup fallback); {} when there is none or the name is refused.
[[nodiscard]] json::Value get_overlay_config(const std::filesystem::path& data_root, const std::string& name);

// Saves the value through the settings store. Errors: "not an overlay name: {name}", "write {name}.json: {os}".
[[nodiscard]] Result<void> write_overlay_config(const std::filesystem::path& data_root, const std::string& name,
                                                const json::Value& value, const Clock& clock = system_clock());

// Held around every read-modify-write of one configuration (the dashboard's merge, counter steps from the
// dashboard, hotkeys, rules and the chest watch), so that no change is lost between a read and its write.
[[nodiscard]] std::unique_lock<std::mutex> lock_overlay_config(const std::string& name);

// Publishes {"config","name","t":"overlay"} to `frames`.
void push_overlay_config(const std::string& name, const json::Value& value,
                         server::FrameSink& frames = server::process_frame_sink());

// Shallow merge of two objects (members of `config` replace stored ones), otherwise `config` replaces the value;
// saves, then publishes to `frames`. Nothing is published when the save fails.
[[nodiscard]] Result<void> set_overlay_config(const std::filesystem::path& data_root, const std::string& name,
                                              const json::Value& config, const Clock& clock = system_clock(),
                                              server::FrameSink& frames = server::process_frame_sink());

// The uptime overlay's `startedAt` (Unix ms, 0 when offline), kept beside its other members. Errors are dropped.
void set_uptime_started_at(const std::filesystem::path& data_root, std::int64_t ms,
                           const Clock& clock = system_clock());

// The page address of an overlay; any name that is not one of the 32 pages gives the counter page.
[[nodiscard]] std::string overlay_url(const std::string& name);

}  // namespace gc::alerts
