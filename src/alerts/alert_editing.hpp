#pragma once
// Edits of the alert file as a generic value: one design changed by the dashboard's editor, or every design
// replaced by a starter look. Both save through the settings store and then tell the overlays (`frames`) to reload.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"

namespace gc::alerts {

// What one save of the editor changes; an absent member leaves that part alone.
struct AlertEdit {
  std::string id;
  std::optional<std::string> message = std::nullopt;
  std::optional<std::uint32_t> volume = std::nullopt;
  std::optional<bool> enabled = std::nullopt;
  std::optional<json::Value> style = std::nullopt;       // merged member by member when an object
  std::optional<json::Value> layout = std::nullopt;      // likewise
  std::optional<json::Value> variations = std::nullopt;  // replaces `variations` whole
  std::optional<json::Value> assets = std::nullopt;      // {"media","sound"}: an object replaces, null removes
};

// Errors: "alerts.json missing or unreadable", "alerts.json has no alerts array", "alert not found: {id}",
// "write alerts.json: {os}". Nothing is written or published on an error.
[[nodiscard]] Result<void> update_alert(const std::filesystem::path& data_root, const AlertEdit& edit,
                                        const Clock& clock = system_clock(),
                                        server::FrameSink& frames = server::process_frame_sink());

// Replaces the designs with `alerts` (a non-empty array, stored unchecked), keeping the current file's currency.
// Errors: "alerts must be an array", "pack has no alerts", "write alerts.json: {os}".
[[nodiscard]] Result<void> apply_starter_pack(const std::filesystem::path& data_root, const json::Value& alerts,
                                              const std::string& pack, const Clock& clock = system_clock(),
                                              server::FrameSink& frames = server::process_frame_sink());

}  // namespace gc::alerts
