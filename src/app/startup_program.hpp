#pragma once
// The program's own start-up steps: the real data root, crash log, panic hook, hub thread and state registry.
// Steps of parts that are not built yet stay empty and are skipped (see startup.hpp).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "app/startup.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::platform::shell {
class Shell;
}

namespace gc::app {

struct ProgramOptions {
  std::uint16_t hub_port = 4747;
};

// Sends one dashboard event (name, payload).
using EmitEvent = std::function<void(std::string_view name, const json::Value& payload)>;

// The hub step: starts the hub's supervisor thread (detached, never joined) on `port`; its reports go to the crash
// log and through `emit` to the dashboard as `hub` events. A taken port does not hold start-up: the supervisor
// waits for it on its own thread. Fails only when the thread cannot be created.
std::function<Result<void>(const std::filesystem::path&)> hub_start_step(EmitEvent emit, std::uint16_t port);

StartupSteps program_startup_steps(platform::shell::Shell& shell, ProgramOptions options = {});

}  // namespace gc::app
