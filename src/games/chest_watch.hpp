#pragma once
// The assisted automatic chest count: a thread "chest-auto-watch" that samples an OBS source about four times a
// second, runs the cue detector on the watch area and steps the chest counter when a cue completes.
//
// Status: `GamesState::chest_watch_status` (a generic object, keys ascending), sent whole as `chest-auto-status`
// after every change. A count sends `chest-auto-status`, then `chest-counter` (the saved configuration), then
// `chest-auto-event`. Start and stop are the running flag (one compare-exchange) and the stop flag; the thread
// sees the stop flag before every step and between its two 100 ms waits.

#include <string>
#include <string_view>
#include <thread>

#include "games/games_state.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "games/chest_capture.hpp"
#include "model/capture.hpp"

namespace gc::games {

// The source name as the streamer reads it: <...> runs removed, white space runs as single blanks, a leading
// video-game emoji dropped; "selected OBS source" when nothing is left.
[[nodiscard]] std::string chest_source_label(std::string_view name);

// Resolves the source, then starts the watch unless one runs (then the current status, nothing changed). Answers
// the new status. Errors: "Enter the OBS source name to watch (for example, Game Capture).", "Automatic watch could
// not use OBS source: {}", "invalid detector region: {}", "Could not start the automatic watch: {}" (the last two
// undo the start). `keep` (tests) receives the thread instead of it being detached.
[[nodiscard]] Result<json::Value> chest_auto_start(GamesState& state, const ChestDeps& deps, std::string_view source,
                                                   const model::Region& region, float sensitivity,
                                                   std::thread* keep = nullptr);

// Raises the stop flag, marks the status stopping and answers it; the thread clears the running flag itself.
json::Value chest_auto_stop(GamesState& state);

[[nodiscard]] json::Value chest_auto_status(GamesState& state);

// The thread's body (public for tests that run it on their own thread).
void chest_watch_loop(GamesState& state, ChestDeps deps, app::Flag stop, std::string source, model::Region region,
                      float sensitivity);

}  // namespace gc::games
