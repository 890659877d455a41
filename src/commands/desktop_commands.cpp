// Commands of self-update and of the desktop: links, files, launch at login.
#include <string>

#include "commands/app_state.hpp"
#include "app/desktop_integration.hpp"
#include "app/self_update.hpp"
#include "app/tts_state.hpp"
#include "commands/command_table.hpp"
#include "platform/shell/native_module.hpp"
#include "platform/shell/shell.hpp"

namespace gc::commands {

namespace {

Result<app::UpdaterConfig> updater_of(CommandHost& host) {
  auto* shell = host.shell();
  if (!shell) return fail("the updater is not configured");
  return app::updater_config(shell->context());
}

Result<CompactJson> check_update(CommandHost& host) {
  auto config = GC_TRY(updater_of(host));
  auto info = GC_TRY(app::check_update(config));
  return CompactJson{record::write_compact(info)};
}

// Never answers on success: the program starts again from the new file.
// Both states must be registered: the exit reaction the host runs before the renames ends their workers.
Result<void> install_update(CommandHost& host, app::AppState&, app::TtsState&) {
  auto config = GC_TRY(updater_of(host));
  auto* shell = host.shell();
  app::InstallSteps steps;
  steps.program_file = app::program_file();
  steps.module_file = steps.program_file.parent_path() / platform::shell::kNativeModuleFile;
  // The voice engine would keep its port across the restart; the workers are told to stop as at exit.
  steps.before_install = [&host] { host.end_workers(); };
  steps.restart = [shell] { app::request_restart(*shell); };
  return app::install_update(config, steps);
}

Result<void> open_external(std::string url) { return app::open_external(url); }

void reveal_file(std::string path) { app::reveal_file(path); }

bool autostart_status() { return app::autostart_status(app::program_autostart_entry()); }

Result<bool> set_autostart(bool enabled) { return app::set_autostart(app::program_autostart_entry(), enabled); }

}  // namespace

std::vector<Command> desktop_commands() {
  std::vector<Command> c;
  c.push_back(async_command("check_update", check_update, app));
  c.push_back(async_command("install_update", install_update, app, state, tts_state));
  c.push_back(command("open_external", open_external, arg<std::string>("url")));
  c.push_back(command("reveal_file", reveal_file, arg<std::string>("path")));
  c.push_back(command("autostart_status", autostart_status));
  c.push_back(command("set_autostart", set_autostart, arg<bool>("enabled")));
  return c;
}

}  // namespace gc::commands
