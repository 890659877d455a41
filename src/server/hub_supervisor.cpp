/*
 * Keeps the overlay server running on its thread: each pass runs the server until it returns or
 * throws, reports a failure, waits and starts it again. A clean return or a stop request ends the
 * loop. The delay and the reported flag carry over between passes, so repeated failures slow down
 * and a busy port is reported once per wait.
 */
#include "server/hub_supervisor.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "server/hub_port.hpp"
#include "server/text.hpp"

namespace gc::server {

namespace {

void interruptible_sleep(std::chrono::milliseconds delay, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // Nothing notifies this condition variable and the predicate stays false, so the wait ends only
  // when the delay has passed or a stop is requested.
  cv.wait_for(lock, stop, delay, [] { return false; });
}

}  // namespace

void hub_supervisor(HubSupervisorOptions options, std::stop_token stop) {
  if (!options.sleep) options.sleep = interruptible_sleep;
  if (!options.clock) options.clock = &system_clock();
  if (!options.run_server)
    options.run_server = [](const ServerOptions& o, std::stop_token st) { return start_overlay_server(o, st); };
  // A report that cannot be written must not end the hub thread: the retry matters more than the report.
  auto crash_log = [&](std::string_view msg) {
    if (!options.crash_log) return;
    try {
      options.crash_log("hub", msg);
    } catch (...) {
    }
  };
  auto emit = [&](const json::Value& payload) {
    if (!options.emit_event) return;
    try {
      options.emit_event("hub", payload);
    } catch (...) {
    }
  };

  std::chrono::milliseconds delay{2000};
  bool reported = false;
  while (!stop.stop_requested()) {
    Result<void> outcome;
    bool panicked = false;
    const std::uint64_t started = options.clock->steady_ms();
    try {
      outcome = options.run_server(options.server, stop);
    } catch (...) {
      panicked = true;
      if (options.on_panic) {
        try {
          options.on_panic(std::current_exception());
        } catch (...) {
        }
      }
    }
    if (!panicked && outcome) return;
    // A run of at least kHealthyRun starts the backoff afresh. Quick failures in a row wait 2, 4,
    // 8, 16, then 30 seconds each.
    if (options.clock->steady_ms() - started >= static_cast<std::uint64_t>(kHealthyRun.count())) delay = std::chrono::milliseconds(2000);
    if (panicked) {
      crash_log("hub thread panicked - restarting");
      emit(json::Value{{"kind", "panic"}});
      reported = false;
    } else {
      const std::string& text = outcome.error().message;
      if (outcome.error().kind == ErrorKind::address_in_use) {
        // Resetting on each pass undoes the doubling below, so a taken port is tried again every 2
        // seconds.
        delay = std::chrono::milliseconds(2000);
        if (!reported) {
          crash_log("hub waiting for port " + std::to_string(kHubPort) + ": " + text);
          emit(json::Value{{"addrInUse", true}, {"kind", "waiting"}, {"msg", text}});
          reported = true;
        }
      } else {
        crash_log("hub run error: " + text);
        emit(json::Value{{"addrInUse", false}, {"kind", "error"}, {"msg", text}});
        // Clearing the flag here, as after a panic, lets a later wait for the port be reported
        // again.
        reported = false;
      }
    }
    if (stop.stop_requested()) return;
    options.sleep(delay, stop);
    delay = std::min(delay * 2, std::chrono::milliseconds(30'000));
  }
}

std::jthread spawn_hub_supervisor(HubSupervisorOptions options) {
  // The lambda is mutable so the captured options can be moved on; the token is the jthread's own,
  // so destroying the returned thread requests the stop and joins.
  return std::jthread([opts = std::move(options)](std::stop_token st) mutable { hub_supervisor(std::move(opts), st); });
}

}  // namespace gc::server
