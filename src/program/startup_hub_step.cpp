#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/crash_log.hpp"
#include "app/dashboard_events.hpp"
#include "app/panic.hpp"
#include "program/startup_program.hpp"
#include "app/supervised_thread.hpp"
#include "server/hub_supervisor.hpp"

namespace gc::app {

std::string port_in_use_line(std::uint16_t port) {
  return "glowcast: port " + std::to_string(port) + " is in use; the overlay server will start when it is free";
}

std::function<Result<void>(const std::filesystem::path&)> hub_start_step(
    std::uint16_t port, std::function<void(std::string_view line)> print_error,
    std::vector<std::string> page_origins, std::string dashboard_folder) {
  return [port, print_error = std::move(print_error), page_origins = std::move(page_origins),
          dashboard_folder = std::move(dashboard_folder)](const std::filesystem::path& data_root) -> Result<void> {
    server::HubSupervisorOptions options;
    options.server.data_root = data_root;
    options.server.port = port;
    for (const auto& origin : page_origins) options.server.routes.extra_local_origins.push_back(origin);
    // The browser shell's address, for a tab that an earlier run served elsewhere (the first is its numeric one).
    if (!page_origins.empty() && page_origins.front().starts_with("http://"))
      options.server.routes.dashboard_origin = page_origins.front();
    options.server.routes.dashboard_folder = dashboard_folder;
    options.crash_log = [](std::string_view source, std::string_view msg) { append_crash_log(source, msg); };
    // The terminal hears about a taken port once per run, however often the supervisor reports it again.
    auto said = std::make_shared<std::atomic<bool>>(false);
    options.emit_event = [port, print_error, said](std::string_view name, const json::Value& payload) {
      if (payload.value("kind", "") == "waiting" && payload.value("addrInUse", false) && print_error &&
          !said->exchange(true))
        print_error(port_in_use_line(port));
      (void)emit_dashboard_event(name, payload);
    };
    // Panics of the hub thread and of its connection threads reach the crash log like any other panic.
    options.on_panic = [](std::exception_ptr e) { raise_panic(panic_info_from(e)); };
    options.server.on_connection_panic = [](std::exception_ptr e) { raise_panic(panic_info_from(e)); };
    // Start-up goes on once the first attempt has bound the port or failed: the threads start-up makes next
    // would otherwise compete with the hub's own for the CPU while it is not yet answering.
    auto first_attempt = std::make_shared<std::promise<void>>();
    auto attempted = std::make_shared<std::once_flag>();
    std::future<void> first_attempt_done = first_attempt->get_future();
    options.run_server = [first_attempt, attempted](const server::ServerOptions& o,
                                                     std::stop_token stop) -> Result<void> {
      auto bound = server::OverlayServer::bind(o);
      std::call_once(*attempted, [&] { first_attempt->set_value(); });
      if (!bound) return std::unexpected(bound.error());
      std::stop_callback on_stop(stop, [&bound] { (*bound)->stop(); });
      return (*bound)->run();
    };
    auto started = app::spawn_detached("gc-hub", [options = std::move(options)] {
      server::hub_supervisor(options, std::stop_token{});
    });
    if (!started) return fail("could not start the hub thread: " + started.error().message);
    // Bounded: a hub thread that cannot get going (or panics before binding) never holds start-up for long.
    (void)first_attempt_done.wait_for(std::chrono::seconds(1));
    return {};
  };
}

}  // namespace gc::app
