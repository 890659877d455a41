#pragma once
// The hub thread: keeps the local server on the network for the life of the process. A taken port is retried
// every 2 s and reported once; other failures and panics are reported each time and retried after 2, 4, 8, 16,
// then 30 s. A run that stayed up for a minute or more starts the doubling over at 2 s, so a failure after a long
// healthy stretch is retried as quickly as the first one. Reports go to the crash log (source "hub") and to the
// dashboard as the event "hub".

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "server/overlay_server.hpp"

namespace gc::server {

struct HubSupervisorOptions {
  ServerOptions server;
  std::function<void(std::string_view source, std::string_view msg)> crash_log;
  std::function<void(std::string_view name, const json::Value& payload)> emit_event;
  // Waits between attempts; returns early when the stop token is raised. Tests count and release the waits.
  std::function<void(std::chrono::milliseconds, std::stop_token)> sleep;
  // Told what escaped a server run before the restart line is written (the program passes it to its panic hook).
  std::function<void(std::exception_ptr)> on_panic;
  // One run of the server; start_overlay_server unless a test replaces it.
  std::function<Result<void>(const ServerOptions&, std::stop_token)> run_server;
  // Its monotonic clock tells a run that stayed up from one that failed at once. Unset: the system's.
  const Clock* clock = nullptr;
};

inline constexpr std::chrono::milliseconds kHealthyRun{60'000};

// The body of the hub thread. Returns when a server run ends without error (the stop token was raised) or when
// the stop token is raised between attempts; in the program neither happens.
void hub_supervisor(HubSupervisorOptions options, std::stop_token stop = {});

// Starts hub_supervisor on its own thread.
[[nodiscard]] std::jthread spawn_hub_supervisor(HubSupervisorOptions options);

}  // namespace gc::server
