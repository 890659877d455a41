#pragma once
// The OBS integration on the running application: the shared session of `ObsState` with the saved settings of its
// data root, the capture record with the dashboard's events, and the automatic clip saver other features start.

#include <functional>
#include <string>
#include <vector>

#include "obs/obs_state.hpp"
#include "base/result.hpp"
#include "obs/obs_session.hpp"
#include "obs/replay_clips.hpp"

namespace gc::platform::shell {
class Shell;
}

namespace gc::obs {

// The shared session of `state`: obs.json of its data root, the password through the user's data protection.
[[nodiscard]] SharedObs shared_obs(ObsState& state);

// The capture record of `state`, its events going to `emit`.
[[nodiscard]] CaptureLink capture_link(ObsState& state, EventSink emit);

// Dashboard events through the process's one event path.
[[nodiscard]] EventSink dashboard_event_sink();

// Starts the automatic clip saver on a thread of its own and returns at once; the thread reports its outcome to
// the dashboard itself. Fails only when no `ObsState` is registered or the thread cannot be started.
[[nodiscard]] Result<void> spawn_replay_clip_saver(platform::shell::Shell& app);

// The scene names of the session already open in `state` (GET /lists): none when no session is open or the
// request fails. It never opens a session.
[[nodiscard]] std::vector<std::string> open_session_scene_names(ObsState& state);

// The clip saver as the bot holds it: a call starts one save; empty without a shell.
[[nodiscard]] std::function<void()> replay_clip_starter(platform::shell::Shell* app);

}  // namespace gc::obs
