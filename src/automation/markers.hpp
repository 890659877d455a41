#pragma once
// Stream markers: moments the streamer wants to find again, kept in imported/markers.json (a JSON array, oldest
// first) and, when Twitch is connected, also made as Twitch stream markers so they show in the video on demand.
//
// A marker is one object {"at": Unix ms, "label": text, "twitch_sec": Twitch's position in seconds or null}.
// Additions to the file run under its path's lock, so markers added at the same moment from the dashboard, a hotkey
// and the /action route all stay.

#include <filesystem>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::automation {

inline constexpr std::string_view kDefaultMarkerLabel = "glowcast marker";

[[nodiscard]] std::filesystem::path markers_path(const std::filesystem::path& data_root);

// Adds a marker: the label trimmed (it may be empty); with a non-blank client id, the Twitch marker is made first
// through the stored sign-in, described by the label or kDefaultMarkerLabel when it is empty (any Twitch failure
// only leaves `twitch_sec` null; a blank id calls nothing). A file that is not a JSON array is treated as empty and
// replaced. Answers the marker saved, or "write markers.json: {}" when the file could not be written (the marker is
// then not kept).
[[nodiscard]] Result<json::Value> add_stream_marker(const std::filesystem::path& data_root, std::string_view client_id,
                                                    std::string_view label, const Clock& clock = system_clock());

// The file's JSON value whatever its shape; [] when it is missing or does not parse.
[[nodiscard]] json::Value get_markers(const std::filesystem::path& data_root);

// Deletes the file; failures (a missing file too) are ignored.
void clear_markers(const std::filesystem::path& data_root);

}  // namespace gc::automation
