/*
 * Checks a JSON action request and carries it out through the services it is handed. A saved rule
 * is looked up by id and its actions are run, a marker is added and announced, and a listed action
 * type is parsed from the request itself and run. The factory at the end binds this to the
 * program's own services.
 */
#include "automation/action_requests.hpp"

#include <array>
#include <optional>

#include "alerts/hub_hooks.hpp"
#include "app/dashboard_events.hpp"
#include "automation/markers.hpp"
#include "listener/twitch_auth.hpp"

namespace gc::automation {

namespace {

constexpr std::array<std::string_view, 7> kActionTypes = {"tts",     "sound",     "alert",     "counter",
                                                          "discord", "obs_scene", "obs_source"};

}  // namespace

Result<void> perform_automation_request(AutomationState& state, const json::Value& request,
                                        const ActionRequestServices& s) {
  auto type_member = request.is_object() ? request.find("type") : request.end();
  if (!request.is_object() || type_member == request.end() || !type_member->is_string() ||
      type_member->get_ref<const std::string&>().empty())
    return fail("action missing \"type\"");
  const std::string& type = type_member->get_ref<const std::string&>();
  const json::Value empty = json::Value::object();
  if (type == "rule") {
    auto id = request.find("id");
    if (id == request.end() || !id->is_string()) return fail("rule action needs an id");
    const std::string& wanted = id->get_ref<const std::string&>();
    // The actions are copied out so the rule list is unlocked before they run. A rule with no
    // actions still gives a value and succeeds; an unmatched id gives the empty optional.
    auto actions = state.rule_list.with([&](const std::vector<model::Rule>& rules) {
      std::optional<std::vector<model::Action>> found;
      for (const auto& r : rules)
        if (r.id == wanted) return std::optional(r.actions);
      return found;
    });
    if (!actions) return fail("no rule with id " + wanted);
    run_rule_actions(*actions, empty, s.actions);
    return {};
  }
  if (type == "marker") {
    // A missing or non-string label falls back to the default; an empty string is kept as given.
    auto label = request.find("label");
    const std::string text = label != request.end() && label->is_string() ? label->get<std::string>()
                                                                          : std::string(kStreamDeckMarkerLabel);
    if (!s.add_marker) return {};
    // A failure returns here, so no event is sent for a marker that was not made.
    auto marker = GC_TRY(s.add_marker(text));
    if (s.emit) s.emit("listener", json::Value{{"kind", "marker"}, {"marker", std::move(marker)}});
    return {};
  }
  // Unlisted types never reach the parser, so they get their own error text rather than the
  // parser's.
  for (std::string_view known : kActionTypes) {
    if (type != known) continue;
    auto action = model::action_from_json(request);
    if (!action) return fail("bad " + type + " action: " + action.error().message);
    run_rule_action(*action, empty, s.actions);
    return {};
  }
  return fail("unknown action type: " + type);
}

std::function<Result<void>(const json::Value& request)> automation_request_performer(AutomationState& state,
                                                                                   server::FrameSink& frames) {
  // State and frames are captured by reference, so both must outlive the performer.
  return [&state, &frames](const json::Value& request) {
    ActionRequestServices s;
    s.actions = program_rule_action_services(state, frames);
    s.add_marker = [root = state.data_root](const std::string& label) {
      return add_stream_marker(root, listener::kBuiltinTwitchClientId, label);
    };
    s.emit = [](std::string_view event, const json::Value& payload) {
      (void)app::emit_dashboard_event(event, payload);
    };
    return perform_automation_request(state, request, s);
  };
}

}  // namespace gc::automation
