#pragma once
// The hub's server: the hub's routes on the local server core, on a loopback address. Binding starts its event
// loops at once; `run()` waits until `stop()` (used by tests and by a stopping supervisor), which ends every
// connection and joins every thread.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "platform/local_http/server.hpp"
#include "server/hub_port.hpp"
#include "server/routes.hpp"

namespace gc::server {

struct ServerOptions {
  std::filesystem::path data_root;
  std::uint16_t port = kHubPort;  // 0 picks a free port
  std::string bind_address = "127.0.0.1";
  RouteConfig routes;  // routes.root is filled from data_root
  // Told what escaped the handling of one request (that connection ends; the server goes on). The program passes
  // it to its panic hook; unset, a line goes to standard error.
  std::function<void(std::exception_ptr)> on_connection_panic;
  // Open connections at most; over it the oldest one still sending its request is shed (streams never are).
  std::size_t max_connections = 10'000;
  // Each frame is one write per overlay: spread over three loops, a hundred overlays are written in a third of the
  // time one loop would take, so a frame that arrives meanwhile waits less.
  int loop_threads = 3;
  int worker_threads = 2;  // run the action and lists hooks, which may block
  // Its monotonic clock times the request, send and ping deadlines; tests move it.
  const Clock* clock = &system_clock();
};

class OverlayServer {
 public:
  // Opens the listening socket; the error is the system's message (for example "Address already in use (os error 98)").
  [[nodiscard]] static Result<std::unique_ptr<OverlayServer>> bind(ServerOptions options);
  ~OverlayServer();
  OverlayServer(const OverlayServer&) = delete;
  OverlayServer& operator=(const OverlayServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] const std::filesystem::path& root() const;

  // Waits until stop(); a failure of the event loops is the error.
  [[nodiscard]] Result<void> run();

  // Ends run(), closes every connection and joins the server's threads. Idempotent.
  void stop();

  // Connections open right now.
  [[nodiscard]] std::size_t live_connections() const;

 private:
  OverlayServer() = default;
  std::shared_ptr<ServerOptions> options_;
  std::unique_ptr<platform::local_http::LocalServer> core_;
};

// Binds and runs until the stop token is raised (then answers success), or returns the bind error.
[[nodiscard]] Result<void> start_overlay_server(ServerOptions options, std::stop_token stop = {});

}  // namespace gc::server
