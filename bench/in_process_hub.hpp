#pragma once
// The hub served by the benchmark's own process, as the program's feeds post to it, and how many frames it has
// broadcast so far (a frame is counted once the hub has handed it to its readers).

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/json.hpp"
#include "server/hub.hpp"
#include "server/overlay_server.hpp"

namespace gc::bench {

inline std::uint64_t hub_broadcasts() {
  auto status = json::json_from_text(server::process_hub().hub_status_json());
  return status ? (*status)["broadcasts"].get<std::uint64_t>() : 0;
}

// Serves a hub on a free loopback port from a throw-away data root, until destroyed.
class InProcessHub {
 public:
  // Nothing when the server cannot be bound (said on stderr).
  static std::unique_ptr<InProcessHub> start(const std::string& name) {
    auto hub = std::unique_ptr<InProcessHub>(new InProcessHub(std::filesystem::temp_directory_path() / name));
    std::filesystem::create_directories(hub->root_ / "overlay");
    server::ServerOptions options;
    options.data_root = hub->root_;
    options.port = 0;
    auto server = server::OverlayServer::bind(options);
    if (!server) {
      std::fprintf(stderr, "hub: %s\n", server.error().message.c_str());
      return nullptr;
    }
    hub->server_ = std::move(*server);
    hub->serve_ = std::thread([s = hub->server_.get()] { (void)s->run(); });
    return hub;
  }
  ~InProcessHub() {
    if (server_) server_->stop();
    if (serve_.joinable()) serve_.join();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  [[nodiscard]] std::string address() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

 private:
  explicit InProcessHub(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
  std::unique_ptr<server::OverlayServer> server_;
  std::thread serve_;
};

}  // namespace gc::bench
