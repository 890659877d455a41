// Commands of the alert designs: test, preview, replay, mute, the alert file, its editing, starter looks, the
// media pickers and the loudness of the alert sounds.
#include <string>
#include <vector>

#include "alerts/alert_commands.hpp"
#include "alerts/alert_editing.hpp"
#include "alerts/file_dialogs.hpp"
#include "alerts/loudness.hpp"
#include "commands/app_state.hpp"
#include "app/dashboard_events.hpp"
#include "commands/command_table.hpp"
#include "server/hub.hpp"

namespace gc::commands {

namespace {

// The alerts:: prefix matters in these wrappers: several share their name with the function they
// call, and the bare name would find the wrapper itself.
void fire_alert(CommandHost& host, std::string event, json::Value vars) {
  alerts::fire_alert(event, std::move(vars), host.frame_sink());
}

// The whole design comes with the call and no data root is passed on, so a design can be shown
// before it is saved.
void preview_alert(CommandHost& host, json::Value alert, json::Value vars) {
  alerts::preview_alert(std::move(alert), std::move(vars), host.frame_sink());
}

// The last alert is held by the server side, not in AppState, which is why this command takes no
// state.
Result<std::string> replay_last_alert(CommandHost& host) {
  return alerts::replay_last_alert(server::last_fired_alert(), host.frame_sink());
}

void set_alerts_muted(CommandHost& host, app::AppState& s, bool muted) {
  // Set before the message goes out, so code that reacts to it and reads the flag sees the new
  // value.
  s.alerts_muted_flag.store(muted);
  alerts::send_alerts_muted(muted, host.frame_sink());
}

Result<json::Value> list_alerts(app::AppState& s) { return alerts::list_alerts(s.data_root); }

Result<void> update_alert(CommandHost& host, app::AppState& s, std::string id, std::optional<std::string> message,
                          std::optional<std::uint32_t> volume, std::optional<bool> enabled,
                          std::optional<json::Value> style, std::optional<json::Value> layout,
                          std::optional<json::Value> variations, std::optional<json::Value> assets) {
  // The braces fill the fields by position. style, layout, variations and assets have the same
  // type, so swapping two of them would compile and store each under the other's name.
  return alerts::update_alert(s.data_root,
                              {std::move(id), std::move(message), volume, enabled, std::move(style), std::move(layout),
                               std::move(variations), std::move(assets)},
                              system_clock(), host.frame_sink());
}

Result<void> apply_starter_pack(CommandHost& host, app::AppState& s, json::Value alerts, std::string pack) {
  // The parameter named alerts does not get in the way of alerts:: here, as lookup before ::
  // ignores variables.
  return alerts::apply_starter_pack(s.data_root, alerts, pack, system_clock(), host.frame_sink());
}

// Returns plain JSON without a Result, so whatever the dialog leads to has to be expressed in that
// value.
json::Value pick_alert_media(CommandHost& host, app::AppState& s, std::string kind) {
  return alerts::pick_alert_media(s.data_root, kind, host.file_dialogs());
}

std::optional<std::string> import_overlay_asset(CommandHost& host, app::AppState& s) {
  return alerts::import_overlay_asset(s.data_root, host.file_dialogs());
}

Result<void> normalize_alert_sounds(CommandHost& host, app::AppState& s) {
  // The callback captures nothing, so it may be called after this command has returned. Its events
  // reach the dashboard as "listener" events, and a failed emit is ignored.
  return alerts::start_normalize_alert_sounds(
      s.data_root, [](const json::Value& event) { (void)app::emit_dashboard_event("listener", event); },
      host.file_normaliser());
}

Result<std::string> restore_original_sounds(app::AppState& s) { return alerts::restore_original_sounds(s.data_root); }

}  // namespace

// The markers follow each handler's parameters in order: app stands for the CommandHost, state for
// the AppState, then one arg or opt per remaining parameter, with the name the caller uses.
std::vector<Command> alert_commands() {
  std::vector<Command> c;
  c.push_back(command("fire_alert", fire_alert, app, arg<std::string>("event"), arg<json::Value>("vars")));
  c.push_back(command("preview_alert", preview_alert, app, arg<json::Value>("alert"), arg<json::Value>("vars")));
  c.push_back(command("replay_last_alert", replay_last_alert, app));
  c.push_back(command("set_alerts_muted", set_alerts_muted, app, state, arg<bool>("muted")));
  c.push_back(command("list_alerts", list_alerts, state));
  // opt pairs with a std::optional parameter, so a caller can send just the fields it wants to
  // change; id alone is required.
  c.push_back(command("update_alert", update_alert, app, state, arg<std::string>("id"), opt<std::string>("message"),
                      opt<std::uint32_t>("volume"), opt<bool>("enabled"), opt<json::Value>("style"),
                      opt<json::Value>("layout"), opt<json::Value>("variations"), opt<json::Value>("assets")));
  c.push_back(command("apply_starter_pack", apply_starter_pack, app, state, arg<json::Value>("alerts"),
                      arg<std::string>("pack")));
  // The two commands that open a file dialog are registered through picker_command instead of
  // command.
  c.push_back(picker_command("pick_alert_media", pick_alert_media, app, state, arg<std::string>("kind")));
  c.push_back(picker_command("import_overlay_asset", import_overlay_asset, app, state));
  c.push_back(command("normalize_alert_sounds", normalize_alert_sounds, app, state));
  c.push_back(command("restore_original_sounds", restore_original_sounds, state));
  return c;
}

}  // namespace gc::commands
