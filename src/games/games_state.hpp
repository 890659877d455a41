#pragma once
// The games' piece of the application state: the automatic chest watch (which reads OBS) and the Valorant provider.

#include <optional>

#include "app/state_root.hpp"
#include "base/json.hpp"
#include "obs/obs_state.hpp"

namespace gc::games {

// The chest watch's status before the watch first runs.
json::Value initial_chest_watch_status();

struct GamesState : virtual obs::ObsState {
  app::Flag chest_watch_stop_flag;
  app::RunningFlag chest_watch_running_flag;
  app::Locked<json::Value> chest_watch_status{initial_chest_watch_status()};
  app::Locked<std::optional<json::Value>> chest_watch_frame;

  app::Flag valorant_stop_flag;
  app::Flag valorant_refresh_flag;
  app::RunningFlag valorant_running_flag;
};

}  // namespace gc::games
