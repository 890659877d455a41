#include "app/desktop_integration.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <system_error>

#include "platform/desktop/launcher.hpp"
#include "platform/desktop/notifications.hpp"
#include "platform/shell/shell.hpp"

namespace gc::app {
namespace {

std::atomic<bool> g_restart{false};

}  // namespace

const std::filesystem::path& program_file() {
  static const std::filesystem::path file = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
  }();
  return file;
}

Result<void> open_external(std::string_view url) {
  if (!(url.starts_with("http://") || url.starts_with("https://")) || desktop::has_control_character(url))
    return fail(std::string(kOnlyHttpText));
  if (auto started = desktop::launch_detached({"xdg-open", std::string(url)}); !started)
    return fail("could not open the browser (" + started.error().message + ")");
  return {};
}

void reveal_file(std::string_view path) {
  if (path.empty() || desktop::has_control_character(path)) return;
  std::filesystem::path target(path);
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::is_directory(target, ec) ? target : target.parent_path();
  if (folder.empty()) folder = ".";
  (void)desktop::launch_detached({"xdg-open", folder.string()});
}

desktop::AutostartEntry program_autostart_entry() {
  desktop::AutostartEntry entry;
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
  if (app) (void)app->request_attention("main");
  return shown;
}

void request_restart(platform::shell::Shell& app) {
  g_restart.store(true);
  app.quit();
}

void restart_if_requested(const std::vector<std::string>& argv) {
  if (!g_restart.load() || program_file().empty()) return;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(program_file().c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(program_file().c_str(), args.data());
  std::perror("glowcast: could not start the updated program");
}

}  // namespace gc::app
