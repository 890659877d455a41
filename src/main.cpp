// Process entry: finds the data root, refreshes the packaged folders, installs the crash log and the panic hook,
// then runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>

#include <pthread.h>

#include "app/crash_log.hpp"
#include "app/data_root.hpp"
#include "app/panic.hpp"
#include "base/thread_name.hpp"

int main() {
  gc::set_current_thread_name("main");

  // Block the stop signals before any thread exists, so every thread inherits the mask and only the wait below
  // receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const gc::app::AppPaths paths = gc::app::resolve_app_paths(gc::app::system_app_path_sources());
  gc::app::ensure_data_dirs(paths.data_root, paths.data_root / "voices");
  gc::app::set_crash_log_path(paths.data_root / "imported" / "crash-log.jsonl");
  gc::app::install_panic_hook();

  std::printf("glowcast data root: %s\n", paths.data_root.c_str());
  std::printf("glowcast tts script: %s\n", paths.tts_server_script.c_str());
  std::fflush(stdout);

  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  return 0;
}
