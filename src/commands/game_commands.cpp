// Commands of the game integrations and counters.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "automation/hotkeys.hpp"
#include "commands/command_table.hpp"
#include "alerts/file_dialogs.hpp"
#include "app/desktop_integration.hpp"
#include "commands/record_args.hpp"
#include "games/chest_capture.hpp"
#include "games/chest_watch.hpp"
#include "games/counters.hpp"
#include "games/fortnite_settings.hpp"
#include "games/game_packs.hpp"
#include "games/sniper_report.hpp"
#include "games/valorant_provider.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::commands {

namespace {

// The provider thread notices the flag and refreshes.
void valorant_provider_refresh(app::AppState& s) { s.valorant_refresh_flag.store(true); }
json::Value valorant_provider_status(app::AppState& s) { return games::valorant_provider_status(s.data_root); }
// Hands over the same flag that valorant_provider_refresh raises, so the provider function can
// reach the waiting thread as well as the stored setting.
Result<void> valorant_provider_set_enabled(app::AppState& s, bool enabled) {
  return games::valorant_provider_set_enabled(s.data_root, s.valorant_refresh_flag, enabled);
}

// The delta is signed and passed on unchanged, so the same command serves both directions: 1 for a
// step up, -1 for a step down. The host supplies the sink that overlay frames go to.
Result<json::Value> counter_bump(CommandHost& host, app::AppState& s, std::int64_t delta) {
  return games::counter_bump(s.data_root, delta, host.frame_sink());
}
// The chest counter's twin of counter_bump, with the same data root and sink but its own function
// in games.
Result<json::Value> chest_bump(CommandHost& host, app::AppState& s, std::int64_t delta) {
  return games::chest_bump(s.data_root, delta, host.frame_sink());
}
// The scope is passed on as plain text and not checked here; whatever error games::counter_reset
// returns becomes the command's own.
Result<json::Value> counter_reset(CommandHost& host, app::AppState& s, std::string scope) {
  return games::counter_reset(s.data_root, scope, host.frame_sink());
}
Result<json::Value> chest_reset(CommandHost& host, app::AppState& s, std::string scope) {
  return games::chest_reset(s.data_root, scope, host.frame_sink());
}
// Plus and minus are each optional, and an absent one arrives as an empty optional. Both are
// handed on in one call, so the automation layer sees the pair together.
Result<void> set_counter_hotkey(app::AppState& s, std::optional<std::string> plus, std::optional<std::string> minus) {
  return automation::set_counter_hotkey(s, plus, minus);
}
Result<void> set_chest_hotkey(app::AppState& s, std::optional<std::string> plus, std::optional<std::string> minus) {
  return automation::set_chest_hotkey(s, plus, minus);
}

Result<json::Value> read_fortnite_graphics(app::AppState& s) { return games::read_fortnite_graphics(s.data_root); }
// The dialogs must be taken from the host given to this call. As a picker command it gets the
// dispatcher's wrapped host, whose dialogs refuse the choice if the profile was switched while the
// picker was open.
Result<json::Value> import_sniper_report(CommandHost& host, app::AppState& s) {
  return games::import_sniper_report(s.data_root, host.file_dialogs(), host.frame_sink());
}
// The page calls the tournament service itself; its address is an endpoint setting like every outside service's.
std::string tournament_service_url() { return http::endpoints().tournament_service; }
json::Value pixelcatapult_scan(app::AppState& s) { return games::pixelcatapult_scan(s.data_root); }
// The file manager shows the folder; the opener is not waited for and its failures are ignored.
void open_pixelcatapult_folder(app::AppState& s, std::string which) {
  // Two steps: games turns the word into a folder under the data root, then the desktop layer
  // reveals that path. There is no result to return, so the page gets no word of a failure.
  app::reveal_file(games::pixelcatapult_folder(s.data_root, which).string());
}
// Region and sensitivity arrive already converted by their bindings in game_commands, so this body
// deals only with typed values.
Result<json::Value> chest_auto_start(CommandHost& host, app::AppState& s, std::string source, model::Region region,
                                     float sensitivity) {
  games::ChestDeps deps = games::chest_deps(s);
  // The frame sink is added here because chest_deps is given only the state and cannot know the
  // host. Only its address is stored, so the sink must outlive whatever uses these deps.
  deps.frames = &host.frame_sink();
  return games::chest_auto_start(s, deps, source, region, sensitivity);
}
json::Value chest_auto_stop(app::AppState& s) { return games::chest_auto_stop(s); }
json::Value chest_auto_status(app::AppState& s) { return games::chest_auto_status(s); }
json::Value chest_auto_frame(app::AppState& s) { return games::chest_auto_frame(s); }
// Uses the deps just as chest_deps makes them; unlike chest_auto_start it sets no frame sink from
// the host.
Result<json::Value> chest_auto_preview(app::AppState& s, std::string source) {
  return games::chest_auto_preview(s, games::chest_deps(s), source);
}

}  // namespace

// Each string is the exact name the dispatcher matches, case included, so renaming one breaks the
// page's calls to it. The bindings must follow the order of the function's parameters:
// counter_bump takes the host first, hence app before state.
std::vector<Command> game_commands() {
  std::vector<Command> c;
  c.push_back(command("valorant_provider_refresh", valorant_provider_refresh, state));
  c.push_back(command("valorant_provider_status", valorant_provider_status, state));
  c.push_back(command("valorant_provider_set_enabled", valorant_provider_set_enabled, state, arg<bool>("enabled")));
  // An ordinary command, so it runs on the single command thread: a bump followed by a reset from
  // the page is carried out in that order.
  c.push_back(command("counter_bump", counter_bump, app, state, arg<std::int64_t>("delta")));
  c.push_back(command("counter_reset", counter_reset, app, state, arg<std::string>("scope")));
  c.push_back(command("set_counter_hotkey", set_counter_hotkey, state, opt<std::string>("plus"),
                      opt<std::string>("minus")));
  c.push_back(command("chest_bump", chest_bump, app, state, arg<std::int64_t>("delta")));
  c.push_back(command("chest_reset", chest_reset, app, state, arg<std::string>("scope")));
  c.push_back(command("set_chest_hotkey", set_chest_hotkey, state, opt<std::string>("plus"), opt<std::string>("minus")));
  c.push_back(command("read_fortnite_graphics", read_fortnite_graphics, state));
  // Registered as a picker command because it waits on a file dialog. As an ordinary command it
  // would hold up every later one until the streamer had chosen.
  c.push_back(picker_command("import_sniper_report", import_sniper_report, app, state));
  c.push_back(command("pixelcatapult_scan", pixelcatapult_scan, state));
  c.push_back(command("tournament_service_url", tournament_service_url));
  c.push_back(command("open_pixelcatapult_folder", open_pixelcatapult_folder, state, arg<std::string>("which")));
  // The argument names are the keys looked up in the call, and the types given here decide the
  // conversion, so they have to match the function's own parameters.
  c.push_back(command("chest_auto_start", chest_auto_start, app, state, arg<std::string>("source"),
                      arg<model::Region>("region"), arg<float>("sensitivity")));
  c.push_back(command("chest_auto_stop", chest_auto_stop, state));
  c.push_back(command("chest_auto_status", chest_auto_status, state));
  c.push_back(command("chest_auto_frame", chest_auto_frame, state));
  c.push_back(command("chest_auto_preview", chest_auto_preview, state, arg<std::string>("source")));
  return c;
}

}  // namespace gc::commands
