#pragma once
// The listening side of the local server: bind on loopback, print the banner, accept for ever, one thread per
// connection. Connection threads are not joined; they share the server's state, so event streams opened before a
// restart keep running after their server object is gone. `stop()` (used by tests and by a stopping supervisor)
// ends the accept loop and every live connection, and waits for their threads.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "base/result.hpp"
#include "server/routes.hpp"

namespace gc::server {

inline constexpr std::uint16_t kHubPort = 4747;

struct ServerOptions {
  std::filesystem::path data_root;
  std::uint16_t port = kHubPort;  // 0 picks a free port
  std::string bind_address = "127.0.0.1";
  RouteConfig routes;  // routes.root is filled from data_root
  // Told what escaped the handling of one connection (that connection ends; the server goes on). The program
  // passes it to its panic hook; unset, a line goes to standard error.
  std::function<void(std::exception_ptr)> on_connection_panic;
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

  // Prints the banner and accepts until stop(). A connection thread that cannot be started throws
  // std::system_error out of here (the supervisor restarts the server).
  [[nodiscard]] Result<void> run();

  // Ends run(), shuts every live connection and waits until their threads have finished. Idempotent.
  void stop();

  // Connection threads alive right now.
  [[nodiscard]] std::size_t live_connections() const;

  struct Shared;

 private:
  explicit OverlayServer(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

// Binds and runs until the stop token is raised (then answers success), or returns the bind error.
[[nodiscard]] Result<void> start_overlay_server(ServerOptions options, std::stop_token stop = {});

}  // namespace gc::server
