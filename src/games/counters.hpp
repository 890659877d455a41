#pragma once
// The two on-stream tallies, the general counter (overlay configuration "counter") and the chest counter
// ("chest-counter"): a count for this stream (`stream`) and one over all streams (`alltime`), kept inside the
// overlay's configuration beside its look.
//
// Every change is one read-modify-write of the configuration under its lock (alerts::lock_overlay_config), so steps
// from the dashboard, the hotkeys, the rules and the chest watch at the same time all count. The new object is
// pushed to the overlays only once it is saved: a failed save is answered as the error, and nothing is published.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"

namespace gc::games {

inline constexpr std::string_view kCounterConfig = "counter";
inline constexpr std::string_view kChestConfig = "chest-counter";

// A count as stored: a JSON integer within the signed 64-bit range as it is (negative ones too); anything else
// (missing, fractional, a string, a larger integer) reads as 0.
[[nodiscard]] std::int64_t read_count(const json::Value& config, std::string_view key);

// `config` (a non-object becomes {}) with `stream` and `alltime` each moved by `delta`, 0 when the sum is below 1
// (a sum past the 64-bit range stays at its largest value). Every other member is kept.
[[nodiscard]] json::Value bump_counts(json::Value config, std::int64_t delta);
// `stream` set to 0; `alltime` too when `scope` is exactly "all".
[[nodiscard]] json::Value reset_counts(json::Value config, std::string_view scope);

// Bump and reset on the stored configuration: read, change, save, push {"config","name","t":"overlay"} to `frames`
// and answer the new object. Error: "write counter.json: {os}" (or chest-counter.json); nothing is pushed then.
[[nodiscard]] Result<json::Value> counter_bump(const std::filesystem::path& data_root, std::int64_t delta,
                                               server::FrameSink& frames = server::process_frame_sink());
[[nodiscard]] Result<json::Value> chest_bump(const std::filesystem::path& data_root, std::int64_t delta,
                                             server::FrameSink& frames = server::process_frame_sink());
[[nodiscard]] Result<json::Value> counter_reset(const std::filesystem::path& data_root, std::string_view scope,
                                                server::FrameSink& frames = server::process_frame_sink());
[[nodiscard]] Result<json::Value> chest_reset(const std::filesystem::path& data_root, std::string_view scope,
                                              server::FrameSink& frames = server::process_frame_sink());
// The general counter's `stream` back to 0 (the rule action "counter" with op "reset").
[[nodiscard]] Result<json::Value> reset_stream_counter(const std::filesystem::path& data_root,
                                                       server::FrameSink& frames = server::process_frame_sink());

}  // namespace gc::games
