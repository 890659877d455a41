// Commands of the alert importer: each starts one import thread and answers at once; the outcome reaches the
// dashboard as one `listener` event.
#include <string>

#include "commands/app_state.hpp"
#include "app/dashboard_events.hpp"
#include "commands/command_table.hpp"
#include "importer/importer.hpp"
#include "model/settings_file.hpp"

namespace gc::commands {

namespace {

importer::ImportLaunch import_launch(app::AppState& s, CommandHost& host) {
  importer::ImportLaunch launch;
  launch.import_folder = model::imported_dir(s.data_root);
  launch.options.frames = &host.frame_sink();
  launch.emit = [](const json::Value& payload) { (void)app::emit_dashboard_event("listener", payload); };
  return launch;
}

Result<void> import_botrix(app::AppState& s, CommandHost& host, std::string input) {
  return importer::start_botrix_import(input, import_launch(s, host));
}

Result<void> import_streamelements(app::AppState& s, CommandHost& host, std::string jwt) {
  return importer::start_streamelements_import(jwt, import_launch(s, host));
}

}  // namespace

std::vector<Command> import_commands() {
  std::vector<Command> c;
  c.push_back(command("import_botrix", import_botrix, state, app, arg<std::string>("input")));
  c.push_back(command("import_streamelements", import_streamelements, state, app, arg<std::string>("jwt")));
  return c;
}

}  // namespace gc::commands
