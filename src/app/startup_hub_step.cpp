/*
 * Builds the step that starts the hub on a detached thread. Nothing joins that thread, so its
 * options hold their own copies of the data root and callbacks, and its reports leave through the
 * crash log, the event callback and the panic handlers.
 */
#include <system_error>

#include "app/crash_log.hpp"
#include "app/panic.hpp"
#include "app/startup_program.hpp"
#include "server/hub_supervisor.hpp"

namespace gc::app {

std::function<Result<void>(const std::filesystem::path&)> hub_start_step(EmitEvent emit, std::uint16_t port) {
  return [emit = std::move(emit), port](const std::filesystem::path& data_root) -> Result<void> {
    server::HubSupervisorOptions options;
    options.server.data_root = data_root;
    options.server.port = port;
    options.crash_log = [](std::string_view source, std::string_view msg) { append_crash_log(source, msg); };
    options.emit_event = emit;
    // Panics of the hub thread and of its connection threads reach the crash log like any other panic.
    options.on_panic = [](std::exception_ptr e) { raise_panic(panic_info_from(e)); };
    options.server.on_connection_panic = [](std::exception_ptr e) { raise_panic(panic_info_from(e)); };
    // Creating a thread reports failure by throwing; the catch turns that into an error result.
    try {
      server::spawn_hub_supervisor(std::move(options)).detach();
    } catch (const std::system_error& e) {
      return fail(std::string("could not start the hub thread: ") + e.what());
    }
    return {};
  };
}

}  // namespace gc::app
