#pragma once
// The application's side of the hub's two hooks: what GET /lists answers and what POST /action runs. Start-up
// installs both once AppState is registered.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::app {
struct AppState;
}

namespace gc::alerts {

// The OBS scene names, when a connection to OBS is open; empty otherwise. Installed by the OBS side.
using SceneNames = std::function<std::vector<std::string>(app::AppState&)>;
void set_scene_names_source(SceneNames source);

// {"alerts","rules","scenes","sounds"}: the distinct event words of the alert file, the rules as {id,name}, the OBS
// scenes and the soundboard as {id,name}. Never fails: a source that cannot be read gives an empty array.
[[nodiscard]] json::Value build_lists(app::AppState& state);

using DashboardEmit = std::function<void(const std::string& event, const json::Value& payload)>;

// Runs one action request by its `type`. Built here: "mute" (sets the flag from `on`, true unless it is false)
// and "replay"; the other types join with the automation side (`set_action_performer`). Errors:
// "action missing \"type\"", "no live alert to replay yet", "unknown action type: {type}".
[[nodiscard]] Result<void> perform_action_request(app::AppState& state, const DashboardEmit& emit,
                                                  const json::Value& request);

using ActionPerformer = std::function<Result<void>(app::AppState&, const json::Value& request)>;
// A performer for the types not built here; it is asked before "unknown action type".
void set_action_performer(ActionPerformer performer);

// Start-up: fill the hub's POST /action and GET /lists slots with hooks bound to `state`.
void install_action_handler(app::AppState& state, DashboardEmit emit);
void install_lists_provider(app::AppState& state);

}  // namespace gc::alerts
