#pragma once
// The action requests of the hub's POST /action that belong to automation: "rule" (a saved rule's actions, whether
// or not it is enabled, its cooldown untouched), "marker" and the seven action types. "mute" and "replay" are the
// alerts side's (alerts/hub_hooks.hpp), which asks this performer for every other type.

#include <functional>

#include "automation/automation_state.hpp"
#include "automation/rule_actions.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::automation {

inline constexpr std::string_view kStreamDeckMarkerLabel = "Stream Deck marker";

struct ActionRequestServices {
  RuleActionServices actions;
  std::function<Result<json::Value>(const std::string& label)> add_marker;
  std::function<void(std::string_view event, const json::Value& payload)> emit;
};

// Errors: "rule action needs an id", "no rule with id {}", "bad {type} action: {reader's text}",
// "unknown action type: {}". An action that runs but fails inside still succeeds.
[[nodiscard]] Result<void> perform_automation_request(AutomationState& state, const json::Value& request,
                                                      const ActionRequestServices& services);

// Start-up: the hub's performer for these types on `state`, bound to the program's services; the actions' frames
// go to `frames`, which outlives the performer.
[[nodiscard]] std::function<Result<void>(const json::Value& request)> automation_request_performer(
    AutomationState& state, server::FrameSink& frames = server::process_frame_sink());

}  // namespace gc::automation
