/*
 * Answers the hub's list and action requests from the alerts state. The two install functions
 * register callbacks that hold the state by reference, so the state must outlive them. An action
 * comes back from server::handle_server_action as a JSON request and goes by its type to the mute
 * flag, to the replay of the last alert or to the given performer. The lists are put together from
 * the alert file, the rule list, the scene source and the soundboard, read at the moment
 * build_lists runs.
 */
#include "alerts/hub_hooks.hpp"

#include <algorithm>

#include "alerts/alert_commands.hpp"
#include "alerts/alert_file.hpp"
#include "app/profile_lock.hpp"
#include "base/settings_store.hpp"
#include "model/sound.hpp"
#include "server/app_hooks.hpp"
#include "server/hub.hpp"

namespace gc::alerts {

namespace {

json::Value alert_events(const std::filesystem::path& data_root) {
  json::Value out = json::Value::array();
  // A missing or malformed alert file ends here with an empty array, so build_lists has no error
  // to pass on.
  auto doc = read_settings_json(alerts_json_path(data_root));
  if (!doc || !doc->is_object() || !doc->contains("alerts") || !(*doc)["alerts"].is_array()) return out;
  for (const auto& design : (*doc)["alerts"]) {
    if (!design.is_object()) continue;
    auto event = design.find("event");
    if (event == design.end() || !event->is_string() || event->get_ref<const std::string&>().empty()) continue;
    // Keeps the first occurrence in file order: events "follow", "sub", "follow" give ["follow",
    // "sub"].
    if (std::find(out.begin(), out.end(), *event) == out.end()) out.push_back(*event);
  }
  return out;
}

}  // namespace

json::Value build_lists(AlertsState& state, const SceneNames& source) {
  json::Value scenes = json::Value::array();
  // Calling an empty std::function throws std::bad_function_call, so a missing source has to be
  // tested before the call.
  if (source)
    for (auto& name : source()) scenes.push_back(std::move(name));
  json::Value rules = json::Value::array();
  state.rule_list.with([&](const std::vector<model::Rule>& list) {
    for (const auto& r : list) rules.push_back(json::Value{{"id", r.id}, {"name", r.name}});
  });
  return json::Value{{"alerts", alert_events(state.data_root)},
                     {"rules", std::move(rules)},
                     {"scenes", std::move(scenes)},
                     {"sounds", model::sound_list_entries(model::get_sounds(state.data_root))}};
}

Result<void> perform_action_request(AlertsState& state, const DashboardEmit& emit, const json::Value& request,
                                   const ActionPerformer& performer, server::FrameSink& frames) {
  // Stays null for a request that is not an object or has no "type", so the one test below turns
  // away each of these forms together with a non-text or empty type.
  const json::Value* type = nullptr;
  if (request.is_object()) {
    auto it = request.find("type");
    if (it != request.end()) type = &*it;
  }
  if (!type || !type->is_string() || type->get_ref<const std::string&>().empty())
    return fail("action missing \"type\"");
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "mute") {
    auto on_member = request.find("on");
    // Only a real boolean counts: {"type":"mute","on":0} still mutes, because 0 is a number.
    const bool on = on_member != request.end() && on_member->is_boolean() ? on_member->get<bool>() : true;
    // Stored before the frame and the dashboard event go out, so whoever reads the flag in answer
    // to them finds the new value.
    state.alerts_muted_flag.store(on);
    send_alerts_muted(on, frames);
    if (emit) emit("control", json::Value{{"mute", on}});
    return {};
  }
  if (kind == "replay") {
    if (!server::replay_last_fired_alert()) return fail("no live alert to replay yet");
    return {};
  }
  // The performer receives the whole request, and its result is returned unchanged.
  if (performer) return performer(request);
  return fail("unknown action type: " + kind);
}

void install_action_handler(AlertsState& state, DashboardEmit emit, ActionPerformer performer,
                            server::FrameSink& frames) {
  server::set_action_handler([&state, &frames, emit = std::move(emit),
                              performer = std::move(performer)](std::string_view body) -> Result<void> {
    // A request reads and writes one profile: a switch waits for it, and it waits for a switch.
    auto profile = app::profile_lock().shared();
    return server::handle_server_action(body, state.data_root,
                                        [&](const std::filesystem::path&, const json::Value& request) {
                                          return perform_action_request(state, emit, request, performer, frames);
                                        });
  });
}

void install_lists_provider(AlertsState& state, SceneNames scenes) {
  server::set_lists_provider([&state, scenes = std::move(scenes)] {
    return server::provide_lists([&] { return build_lists(state, scenes); });
  });
}

}  // namespace gc::alerts
