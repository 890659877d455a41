#pragma once
// The commands that reach the desktop: links in the browser, files in the file manager, launch at login, desktop
// notifications with the dashboard window asking for attention; and restarting the program after an update.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/desktop/autostart.hpp"

namespace gc::platform::shell {
class Shell;
}

namespace gc::app {

inline constexpr std::string_view kOnlyHttpText = "only http(s) URLs can be opened";

// The running program's file, as it was at start (an update may replace the file later).
[[nodiscard]] const std::filesystem::path& program_file();

// How long open_external waits for the opener to say how it went.
inline constexpr std::chrono::milliseconds kOpenerWait{5000};

// Opens `url` in the user's browser with xdg-open. Only addresses that begin exactly with "http://" or
// "https://" and hold no control character; otherwise kOnlyHttpText. Error when the opener cannot be started:
// "could not open the browser (xdg-open: <reason>)", and when it ends with a non-zero status within kOpenerWait:
// "could not open the browser (xdg-open found no program to open web addresses)" (status 3), "... (xdg-open: the
// browser did not start)" (4), "... (xdg-open ended with status <n>)". Still running after the wait counts as opened.
[[nodiscard]] Result<void> open_external(std::string_view url);
// Shows the folder that holds `path` in the file manager; never fails (nothing happens when it cannot).
void reveal_file(std::string_view path);

// Launch at login for this program, through its XDG autostart entry.
[[nodiscard]] desktop::AutostartEntry program_autostart_entry();
// false when the registration cannot be read.
[[nodiscard]] bool autostart_status(const desktop::AutostartEntry& entry);
// The state afterwards (the requested one when it cannot be read back); "couldn't enable autostart: <e>" /
// "couldn't disable autostart: <e>".
[[nodiscard]] Result<bool> set_autostart(const desktop::AutostartEntry& entry, bool enabled);

// A desktop notification, and the dashboard window asks for attention. Failures are the caller's to ignore.
Result<void> notify_desktop(platform::shell::Shell* app, const std::string& title, const std::string& body);

// After an update: tells the pages, ends the window loop; the process then starts its program file again
// (restart_if_requested). In the browser shell the new program is asked to open its dashboard in the browser.
void request_restart(platform::shell::Shell& app);
// How a restarted program learns it should open its browser dashboard: this variable set to "1".
inline constexpr const char* kReopenDashboardVariable = "GLOWCAST_REOPEN_DASHBOARD";
// True once when this process was started by such a restart; removes the variable from the environment.
[[nodiscard]] bool take_reopen_dashboard_request();
// Called by main after the loop and the exit hook: when a restart was asked for, replaces the process with the
// program file and the same arguments. Returns only when no restart was asked for or the start failed.
void restart_if_requested(const std::vector<std::string>& argv);

}  // namespace gc::app
