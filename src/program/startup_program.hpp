#pragma once
// The program's own start-up steps: the real data root, crash log, panic hook, hub thread and state registry.
// Steps of parts that are not built yet stay empty and are skipped (see startup.hpp).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_root.hpp"
#include "program/startup.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "server/hub_port.hpp"

namespace gc::platform::shell {
class Shell;
}

namespace gc::app {

struct ProgramOptions {
  std::uint16_t hub_port = server::kHubPort;
  // The data root resolved (and locked) before the shell was built; resolved by the first step when absent.
  std::optional<AppPaths> paths;
};

// The hub step: starts the hub's supervisor thread (detached, never joined) on `port`; its reports go to the crash
// log and to the dashboard as `hub` events. It returns once the first attempt has bound the port or failed (at
// most a second). A taken port does not hold start-up: the supervisor waits for it on its own thread, and the
// first time it finds the port taken `print_error` gets "glowcast: port <port> is in use; the overlay server will
// start when it is free". Fails only when the thread cannot be created.
// `page_origins`: the dashboard's pages, which read the hub across origins; `dashboard_folder`: the browser shell's
// mark of the data folder, named with its address on GET /dashboard.
std::function<Result<void>(const std::filesystem::path&)> hub_start_step(
    std::uint16_t port, std::function<void(std::string_view line)> print_error,
    std::vector<std::string> page_origins = {}, std::string dashboard_folder = {});

[[nodiscard]] std::string port_in_use_line(std::uint16_t port);

// Reads each settings file the data root holds, so those that are there but do not read are named (base/
// settings_notes.hpp) before the dashboard asks for them.
void name_unreadable_settings(const std::filesystem::path& root);

StartupSteps program_startup_steps(platform::shell::Shell& shell, ProgramOptions options = {});

}  // namespace gc::app
