// Process entry: builds the desktop shell with the voice engine's slot, the start-up sequence and the command
// dispatcher, runs the window loop on the main thread, and ends when the last window closes or on SIGINT/SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alerts/file_dialogs.hpp"
#include "commands/app_state.hpp"
#include "app/dashboard_events.hpp"
#include "app/data_root.hpp"
#include "program/command_line.hpp"
#include "program/data_root_lock.hpp"
#include "app/desktop_integration.hpp"
#include "app/panic.hpp"
#include "program/startup.hpp"
#include "program/startup_program.hpp"
#include "app/supervised_thread.hpp"
#include "app/tts_state.hpp"
#include "base/clock.hpp"
#include "base/crash_log.hpp"
#include "base/settings_root.hpp"
#include "platform/desktop/launcher.hpp"
#include "platform/http/endpoints_file.hpp"
#include "platform/process/this_process.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "commands/kept_connections.hpp"
#include "commands/shell_host.hpp"
#include "context/context.hpp"
#include "media/loudness.hpp"
#include "platform/shell/shell.hpp"
#include "server/frame_sink.hpp"
#include "server/overlay_server.hpp"
#include "ui/dashboard_assets.hpp"

namespace {

namespace shell = gc::platform::shell;

// A body that threw is a panic of the command thread: crash log first, then the usual report.
void report_command_panic(std::string_view command, std::string_view what) {
  gc::app::raise_panic(gc::app::PanicInfo{"unknown", 0, "command " + std::string(command) + ": " + std::string(what)});
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  // Answered before anything starts: no data folder is touched, no port taken.
  if (const auto answer = gc::app::read_command_line(arguments); answer.what != gc::app::CommandLineAnswer::What::run) {
    std::fputs(answer.text.c_str(), answer.what == gc::app::CommandLineAnswer::What::refused ? stderr : stdout);
    return gc::app::command_line_exit_status(answer);
  }
  (void)gc::app::program_file();  // resolved now: an update replaces the file later
  // The main thread keeps the OS name of the process (ps, pgrep glowcast); the crash log still calls it "main".
  // Writes to a peer that went away must fail as errors, not end the process.
  gc::process::ignore_broken_pipes();
  // Ctrl-C and stop requests wait until a watcher thread (below) ends the loop.
  if (!gc::process::install_stop_signals()) std::fprintf(stderr, "glowcast: could not install the stop signal handlers\n");

  // Stand-ins of the outside services (whole-program tests): read once, before any client exists. A file that
  // cannot be used stops the program rather than letting it reach the real services.
  if (auto overrides = gc::http::install_endpoint_overrides_from_environment(); !overrides) {
    std::fprintf(stderr, "glowcast: %s\n", overrides.error().message.c_str());
    return 2;
  }
  // A test's clock file, read the same way: hours of a stream pass in seconds.
  if (auto clock = gc::install_program_clock_from_environment(); !clock) {
    std::fprintf(stderr, "glowcast: %s\n", clock.error().message.c_str());
    return 2;
  }

  // The dispatcher is made once the shell runs; page calls only arrive after that, while the loop runs. When the
  // loop ends it is closed (calls still queued are answered "glowcast is closing") but never destroyed: a command
  // still waiting on the network simply ends with the process.
  gc::commands::Dispatcher* dispatcher = nullptr;

  // One glowcast per data folder, decided before any window or server exists. Held until the process ends.
  const gc::app::AppPaths paths = gc::app::resolve_app_paths(gc::app::system_app_path_sources());
  auto data_root_lock = gc::app::lock_data_root(paths.data_root);
  if (!data_root_lock) {
    std::fprintf(stderr, "%s\n", data_root_lock.error().message.c_str());
    if (data_root_lock.error().kind == gc::ErrorKind::already_running) return 1;
  }

  // The browser shell saves its address before start-up runs: a damaged one it replaces is named in the crash log.
  gc::set_crash_log_path(paths.data_root / "imported" / "crash-log.jsonl");
  // Settings reads and appends never follow a link out of the data root.
  (void)gc::set_settings_root(paths.data_root);

  shell::ShellBuilder builder;
  builder.manage(std::make_shared<gc::app::TtsState>());
  {
    // The browser shell keeps its address per data folder. It opens the dashboard by itself when an update
    // restarted it, or when the kept port was taken and the address changed.
    shell::BrowserOptions browser;
    browser.address_file = paths.data_root / ".browser-shell.json";
    browser.open_address = [](const std::string& address) { (void)gc::desktop::launch_detached({"xdg-open", address}); };
    browser.open_at_start = gc::app::take_reopen_dashboard_request();
    browser.locator_url = "http://127.0.0.1:" + std::to_string(gc::server::kHubPort) + "/dashboard";
    builder.browser_options(std::move(browser));
  }
  builder.setup([&paths](shell::Shell& app) {
    gc::app::ProgramOptions options;
    options.paths = paths;
    return gc::app::setup_app(gc::app::program_startup_steps(app, std::move(options)));
  });
  builder.invoke_handler([&dispatcher](shell::Invocation call) {
    return dispatcher != nullptr && gc::commands::dispatch_shell_call(*dispatcher, std::move(call));
  });
  builder.on_exit([&dispatcher](shell::Shell& app) {
    if (dispatcher != nullptr) dispatcher->close();
    gc::app::on_exit(app.state<gc::app::TtsState>().get(), app.state<gc::app::AppState>().get());
  });

  shell::AppContext context = gc::context::obtain_app_context(gc::ui::dashboard_page_assets());
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "error while building glowcast: %s\n", app.error().message.c_str());
    return 101;
  }
  shell::Shell& the_shell = **app;
  gc::app::set_dashboard_sink(gc::app::shell_dashboard_sink(the_shell));

  // The first task of the loop, after start-up has started the hub: the command table and the threads below are
  // not what the hub waits for. Page calls reach the handler through the same queue, so none comes before it.
  the_shell.post([&the_shell, &dispatcher] {
    gc::commands::ShellCommandHost::Tools tools;
    tools.end_workers = [&the_shell] {
      gc::app::on_exit(the_shell.state<gc::app::TtsState>().get(), the_shell.state<gc::app::AppState>().get());
    };
    tools.file_dialogs = gc::alerts::shell_file_dialogs(the_shell);
    tools.file_normaliser = gc::media::normalize_file_loudness;
    tools.frame_sink = &gc::server::process_frame_sink();
    auto* host = new gc::commands::ShellCommandHost(the_shell, std::move(tools));
    gc::commands::DispatcherOptions options;
    options.on_body_exception = report_command_panic;
    dispatcher = new gc::commands::Dispatcher(gc::commands::build_command_table(), *host, std::move(options));
    // What was on when glowcast last stopped comes back now, with or without a dashboard page: before any page
    // call, so a page's own start at load finds it running.
    if (auto* state = host->app_state()) gc::commands::restore_kept_connections(*state, *host);

    // Ctrl-C or a stop request ends the loop the same way closing the last window does, so the exit hook runs. A
    // signal during start-up waits in the pipe until now.
    auto watching = gc::app::spawn_detached("gc-signals", [&the_shell] {
      gc::process::wait_for_stop_signal();
      the_shell.quit();
    });
    if (!watching) std::fprintf(stderr, "glowcast: %s\n", watching.error().message.c_str());
  });

  const int status = the_shell.run();

  // The exit hook has ended every child. Worker threads are not joined (they end with the process), so the process
  // leaves without running destructors under their feet.
  std::cout.flush();
  std::fflush(nullptr);
  // After an installed update: the same arguments, the new program file.
  gc::app::restart_if_requested(arguments);
  std::_Exit(status);
}
