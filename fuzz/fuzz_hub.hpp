#pragma once
// The hub address the chat feeds post to in a fuzz target: a server of this process on a free loopback port with a
// silent hub of its own, so every post is handed to that hub in process, as the program's feeds hand theirs to its
// hub, and nothing leaves the process. The server lives until the process ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "base/clock.hpp"
#include "server/hub.hpp"
#include "server/overlay_server.hpp"

namespace gc::fuzz {

// Never destroyed: the server's loop thread still looks at it while the process exits.
inline server::Hub& fuzz_hub() {
  static const ManualClock* clock = new ManualClock(1);
  static server::Hub* hub = new server::Hub(server::HubOptions{clock, [](std::string_view) {}, nullptr});
  return *hub;
}

inline const std::string& fuzz_hub_address() {
  static const std::string address = [] {
    // An empty folder of its own as the data root, so the server has no file to hand out.
    static std::string root = (std::filesystem::temp_directory_path() / "gc-fuzz-hub-XXXXXX").string();
    if (!mkdtemp(root.data())) {
      std::perror("fuzz hub: mkdtemp");
      std::abort();
    }
    std::atexit([] { (void)rmdir(root.c_str()); });
    server::ServerOptions options;
    options.data_root = root;
    options.port = 0;
    options.loop_threads = 1;
    options.worker_threads = 1;
    options.routes.hub = &fuzz_hub();
    options.routes.print = nullptr;
    auto bound = server::OverlayServer::bind(std::move(options));
    if (!bound) {
      std::fprintf(stderr, "fuzz hub: %s\n", bound.error().message.c_str());
      std::abort();
    }
    static server::OverlayServer* kept = bound->release();
    return "http://127.0.0.1:" + std::to_string(kept->port());
  }();
  return address;
}

}  // namespace gc::fuzz
