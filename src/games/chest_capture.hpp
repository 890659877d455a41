#pragma once
// The chest watch's pictures: the latest OBS screenshot kept for the dashboard's live view, the set-up snapshot of
// a named source (`chest_auto_preview`) and the latest-frame answer the dashboard polls (`chest_auto_frame`).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "games/games_state.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "obs/obs_session.hpp"
#include "obs/pacing.hpp"
#include "server/frame_sink.hpp"

namespace gc::games {

inline constexpr int kWatchShotWidth = 480;
inline constexpr int kWatchShotHeight = 270;
inline constexpr int kPreviewShotWidth = 640;
inline constexpr int kPreviewShotHeight = 360;

// What the chest features reach the outside through: the shared OBS session, the waits and monotonic clock of the
// watch, the wall clock of its stamps.
struct ChestDeps {
  obs::SharedObs obs;
  obs::Pacing pacing{};
  const Clock* clock = &system_clock();
  server::FrameSink* frames = &server::process_frame_sink();  // the counted chests' overlay frames
};
// The program's own: the session of `state` with obs.json of its data root, real time.
[[nodiscard]] ChestDeps chest_deps(GamesState& state);

// Unix milliseconds of `clock`, 0 before 1970.
[[nodiscard]] std::int64_t chest_unix_ms(const Clock& clock);

// Replaces the latest frame with {capturedAt, height, imageData, source, width}; width and height are the size the
// screenshot was asked for.
void store_chest_frame(GamesState& state, std::string_view source, std::string screenshot, int width, int height,
                       std::int64_t captured_at);

// Resolves the source among OBS's inputs and takes a 640 x 360 PNG of it: (resolved name, data URL).
[[nodiscard]] Result<std::pair<std::string, std::string>> capture_preview_frame(obs::ObsClient& client,
                                                                                std::string_view source);

// The set-up snapshot: {height 360, imageData, source, width 640}, also stored as the latest frame. Errors: the
// blank-source text, the connection's, the lookup's, the reconnect texts; a failure leaves the stored frame alone.
[[nodiscard]] Result<json::Value> chest_auto_preview(GamesState& state, const ChestDeps& deps,
                                                     std::string_view source);

// The latest frame with `active` (the watch runs), or {active} alone before any frame.
[[nodiscard]] json::Value chest_auto_frame(GamesState& state);

}  // namespace gc::games
