#pragma once
// Turning a source name the streamer typed into the name of an existing OBS input.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "obs/obs_client.hpp"

namespace gc::obs {

// Letters and digits lower-cased, white space runs as single blanks, everything else and <...> runs dropped,
// no leading or trailing blank: "  Game   Capture (1) " -> "game capture 1".
[[nodiscard]] std::string normalize_source_name(std::string_view text);

// The normalised name holds "game", "capture", "display" or "video".
[[nodiscard]] bool is_likely_video_source(std::string_view name);

// The input named exactly `wanted`, else the first whose normalised name equals the normalised `wanted`; otherwise
// "OBS source '{wanted}' was not found. " followed by a hint naming up to six likely video sources.
[[nodiscard]] Result<std::string> list_likely_video_sources(ObsClient& client, std::string_view wanted);

}  // namespace gc::obs
