/*
 * Hands work to desktop programs and carries a restart from the request to the replacement of the
 * process. Opening and revealing go through xdg-open, and launch at login through an entry that
 * names the program's own file. A restart spans two processes: request_restart sets the flags and
 * ends the loop, restart_if_requested then replaces the program, and the new process learns from
 * an environment variable, read by take_reopen_dashboard_request, whether to open the dashboard.
 */
#include "app/desktop_integration.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/desktop/launcher.hpp"
#include "platform/desktop/notifications.hpp"
#include "platform/process/this_process.hpp"
#include "platform/shell/shell.hpp"

namespace gc::app {
namespace {

std::atomic<bool> g_restart{false};
std::atomic<bool> g_reopen_dashboard{false};

}  // namespace

// The lookup runs once, at the first call, so that call has to come before an update can replace
// the file. An empty path stands for a failed lookup.
const std::filesystem::path& program_file() {
  static const std::filesystem::path file = process::running_program_file().value_or(std::filesystem::path());
  return file;
}

Result<void> open_external(std::string_view url) {
  if (!(url.starts_with("http://") || url.starts_with("https://")) || desktop::has_control_character(url))
    return fail(std::string(kOnlyHttpText));
  auto ended = desktop::launch_and_watch({"xdg-open", std::string(url)}, kOpenerWait);
  if (!ended) return fail("could not open the browser (" + ended.error().message + ")");
  // Still running after the wait: it waits for the browser it started. Otherwise its exit status is the answer
  // (xdg-open says "no method available" on standard error only, with status 3).
  if (!*ended || **ended == 0) return {};
  switch (**ended) {
    case 3:
      return fail("could not open the browser (xdg-open found no program to open web addresses)");
    case 4:
      return fail("could not open the browser (xdg-open: the browser did not start)");
    default:
      return fail("could not open the browser (xdg-open ended with status " + std::to_string(**ended) + ")");
  }
}

void reveal_file(std::string_view path) {
  if (path.empty() || desktop::has_control_character(path)) return;
  std::filesystem::path target(path);
  std::error_code ec;
  // An existing folder is opened itself; a file, a missing path or a failed check leads to the
  // parent. A bare name such as "clip.mp3" has an empty parent, which becomes the working
  // directory.
  std::filesystem::path folder = std::filesystem::is_directory(target, ec) ? target : target.parent_path();
  if (folder.empty()) folder = ".";
  (void)desktop::launch_detached({"xdg-open", folder.string()});
}

desktop::AutostartEntry program_autostart_entry() {
  desktop::AutostartEntry entry;
  // An empty file means that no place for the entry was found; autostart_status and set_autostart
  // test for it before they touch the entry.
  entry.file = desktop::autostart_file(GC_APP_IDENTIFIER).value_or(std::filesystem::path());
  entry.program = program_file();
  return entry;
}

bool autostart_status(const desktop::AutostartEntry& entry) {
  if (entry.file.empty()) return false;
  return desktop::autostart_enabled(entry).value_or(false);
}

Result<bool> set_autostart(const desktop::AutostartEntry& entry, bool enabled) {
  const std::string prefix = enabled ? "couldn't enable autostart: " : "couldn't disable autostart: ";
  if (entry.file.empty()) return fail(prefix + "no home folder");
  if (auto changed = desktop::set_autostart_enabled(entry, enabled); !changed)
    return fail(prefix + changed.error().message);
  auto now = desktop::autostart_enabled(entry);
  return now ? *now : enabled;
}

Result<void> notify_desktop(platform::shell::Shell* app, const std::string& title, const std::string& body) {
  auto shown = desktop::show_notification("glowcast", title, body);
  // Attention is requested even when the notification failed, and only the notification's result
  // is returned.
  if (app) (void)app->request_attention("main");
  return shown;
}

void request_restart(platform::shell::Shell& app) {
  // A browser tab cannot follow the program to its new address and token: it is told, and the new program opens
  // its dashboard in the browser again.
  g_reopen_dashboard.store(app.backend_name() == "browser");
  app.announce_restart();
  g_restart.store(true);
  app.quit();
}

bool take_reopen_dashboard_request() {
  const char* asked = std::getenv(kReopenDashboardVariable);
  // Compared before the variable is removed, because the pointer from getenv may not outlive the
  // removal.
  const bool reopen = asked != nullptr && std::string_view(asked) == "1";
  process::unset_environment(kReopenDashboardVariable);  // not for the programs glowcast starts
  return reopen;
}

void restart_if_requested(const std::vector<std::string>& argv) {
  if (!g_restart.load() || program_file().empty()) return;
  std::vector<std::string> args = argv;
  if (args.empty()) args.push_back(program_file().string());
  // Replacing the process discards what stdio still buffers, so it is written out first.
  std::fflush(nullptr);
  if (g_reopen_dashboard.load()) process::set_environment(kReopenDashboardVariable, "1");
  const std::string reason = process::replace_program(program_file(), args);
  std::fprintf(stderr, "glowcast: could not start the updated program: %s\n", reason.c_str());
}

}  // namespace gc::app
