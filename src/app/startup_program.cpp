/*
 * Fills the table of start-up steps with the program's real implementations. The entries run when
 * start-up calls them, while the file dialogs and the disconnect callback are registered at once,
 * as the table is built. Several steps drop the result of the call they wrap, so a failure there
 * does not reach the caller through the step.
 */
#include "app/startup_program.hpp"

#include <cstdio>
#include <string>

#include "alerts/file_dialogs.hpp"
#include "alerts/hub_hooks.hpp"
#include "alerts/overlay_config.hpp"
#include "alerts/profiles.hpp"
#include "alerts/soundboard.hpp"
#include "base/crash_log.hpp"
#include "base/files.hpp"
#include "app/dashboard_events.hpp"
#include "app/data_root.hpp"
#include "platform/shell/asset_grants.hpp"
#include "platform/shell/file_dialogs.hpp"
#include "app/panic.hpp"
#include "model/rules.hpp"
#include "platform/shell/shell.hpp"

namespace gc::app {

namespace {

void print_to(std::FILE* stream, std::string_view line) {
  // A string_view need not end in a zero byte, so the length is passed. The flush pushes the line
  // out at once even when the stream is a pipe or a file, where it could otherwise sit in the
  // buffer.
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

StartupSteps program_startup_steps(platform::shell::Shell& shell, ProgramOptions options) {
  StartupSteps s;
  alerts::set_file_dialogs(alerts::shell_file_dialogs(shell));
  s.resolve_app_paths = [paths = options.paths] { return paths ? *paths : resolve_app_paths(system_app_path_sources()); };
  s.ensure_data_dirs = [](const std::filesystem::path& root, const std::filesystem::path& voices) {
    ensure_data_dirs(root, voices);
    remove_stray_temporaries(root);  // what saves cut short by a kill left, before anything saves again
    platform::shell::asset_grants().set_root(root);  // the dashboard's local-file address serves the data root
    // Files the browser window's picker took in or offered during an earlier run are not kept.
    std::error_code ec;
    // The old folder goes before its path is handed out, so nothing staged in this run is deleted.
    // A failed removal is ignored and the step goes on.
    std::filesystem::remove_all(root / "staging", ec);
    platform::shell::set_file_staging_folder(root / "staging");
  };
  s.clean_retired_sounds = [](const std::filesystem::path& root) -> Result<void> {
    // The value of a successful clean-up is dropped, while GC_TRY still passes an error on.
    GC_TRY(alerts::clean_retired_sounds(root));
    return {};
  };
  s.write_loading_manifest = [](const std::filesystem::path& root) { (void)alerts::write_loading_manifest(root); };
  s.set_crash_log_path = [](const std::filesystem::path& path) { (void)set_crash_log_path(path); };
  s.install_panic_hook = [] { install_panic_hook(); };
  s.copy_voice_presets = [](const std::filesystem::path& presets, const std::filesystem::path& voices) {
    (void)copy_dir_recursive(presets, voices);
  };
  s.print_line = [](std::string_view line) { print_to(stdout, line); };
  s.print_error = [](std::string_view line) { print_to(stderr, line); };
  s.start_hub = hub_start_step(options.hub_port, s.print_error);
  s.load_rules = [](const std::filesystem::path& root) { return model::load_rules(root); };
  s.set_action_handler = [&shell](AppState& state) {
    alerts::install_action_handler(state, [](const std::string& name, const json::Value& payload) {
      (void)emit_dashboard_event(name, payload);
    });
  };
  s.set_lists_provider = [](AppState& state) { alerts::install_lists_provider(state); };
  // The shell is captured by reference, so it must outlive the returned steps.
  s.register_app_state = [&shell](std::shared_ptr<AppState> state) { (void)shell.manage(std::move(state)); };
  alerts::set_obs_disconnect([](AppState& state) { obs::drop_obs_session(state.obs_client); });
  return s;
}

}  // namespace gc::app
