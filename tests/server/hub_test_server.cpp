// Test-only executable: the process hub and its server on a given port and data root.
//   hub_test_server --root DIR [--port N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "server/hub.hpp"
#include "server/overlay_server.hpp"

int main(int argc, char** argv) {
  gc::server::ServerOptions options;
  options.port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      options.data_root = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      options.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: hub_test_server --root DIR [--port N]\n");
      return 2;
    }
  }
  if (options.data_root.empty()) {
    std::fprintf(stderr, "hub_test_server: --root is required\n");
    return 2;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started below inherits the mask

  auto server = gc::server::OverlayServer::bind(options);
  if (!server) {
    std::fprintf(stderr, "hub_test_server: %s\n", server.error().message.c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>((*server)->port()));
  std::fflush(stdout);
  std::thread accept([&] { (void)(*server)->run(); });
  int sig = 0;
  sigwait(&signals, &sig);
  (*server)->stop();
  accept.join();
  return 0;
}
