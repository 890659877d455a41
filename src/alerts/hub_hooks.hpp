#pragma once
// The application's side of the hub's two hooks: what GET /lists answers and what POST /action runs. Start-up
// installs both once the application state exists, with what the subsystems above this one add (the OBS scenes,
// automation's action types).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "alerts/alerts_state.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"

namespace gc::alerts {

// The OBS scene names, when a connection to OBS is open; empty otherwise.
using SceneNames = std::function<std::vector<std::string>()>;

// {"alerts","rules","scenes","sounds"}: the distinct event words of the alert file, the rules as {id,name}, the OBS
// scenes (`scenes`, none when empty) and the soundboard as {id,name}. Never fails: a source that cannot be read
// gives an empty array.
[[nodiscard]] json::Value build_lists(AlertsState& state, const SceneNames& scenes = {});

using DashboardEmit = std::function<void(const std::string& event, const json::Value& payload)>;

// A performer for the types not built here (automation's); it is asked before "unknown action type".
using ActionPerformer = std::function<Result<void>(const json::Value& request)>;

// Runs one action request by its `type`. Built here: "mute" (sets the flag from `on`, true unless it is false)
// and "replay"; the other types go to `performer`. The mute frame goes to `frames`. Errors: "action missing
// \"type\"", "no live alert to replay yet", "unknown action type: {type}".
[[nodiscard]] Result<void> perform_action_request(AlertsState& state, const DashboardEmit& emit,
                                                  const json::Value& request, const ActionPerformer& performer = {},
                                                  server::FrameSink& frames = server::process_frame_sink());

// Start-up: fill the hub's POST /action and GET /lists slots with hooks bound to `state`; the action hook's frames
// go to `frames`, which outlives the hook.
void install_action_handler(AlertsState& state, DashboardEmit emit, ActionPerformer performer,
                            server::FrameSink& frames);
void install_lists_provider(AlertsState& state, SceneNames scenes);

}  // namespace gc::alerts
