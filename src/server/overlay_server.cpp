/*
 * Connects the hub's routes to the local server core and manages its lifetime. bind fills a
 * ServerConfig with callbacks, starts the core and wraps it in an OverlayServer; run then blocks
 * until stop is called or the event loops fail. The options sit in a shared_ptr held by both the
 * callbacks and the server object. start_overlay_server joins these steps and ties stop to a stop
 * token.
 */
#include "server/overlay_server.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "server/hub.hpp"
#include "server/text.hpp"

namespace gc::server {

OverlayServer::~OverlayServer() { stop(); }

Result<std::unique_ptr<OverlayServer>> OverlayServer::bind(ServerOptions options) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(options.data_root, ec);
  // When the path cannot be resolved, for example because it does not exist, the path as given is
  // used and binding continues.
  if (ec) root = options.data_root;
  options.data_root = root;
  options.routes.root = root;
  auto shared = std::make_shared<ServerOptions>(std::move(options));

  platform::local_http::ServerConfig config;
  config.bind_address = shared->bind_address;
  config.port = shared->port;
  config.make_reader = [shared] { return std::make_unique<HubHeadReader>(shared->routes.limits); };
  // Known only once bound when port 0 picked one; until then no client can know where to connect.
  auto hub_port = std::make_shared<std::atomic<std::uint16_t>>(shared->port);
  config.handler = [shared, hub_port](std::shared_ptr<platform::local_http::Exchange> ex) {
    // Relaxed order is enough: the port is a lone number and no other data is published through
    // it. It is atomic because the loops may already handle requests while bind stores the final
    // value.
    handle_request(ex, shared->routes, hub_port->load(std::memory_order_relaxed));
  };
  config.text_answer = [](int status, std::string_view reason, std::string_view body) {
    return text_response(status, reason, body);
  };
  config.host_refusal = "host not allowed";
  config.request_timeout = shared->routes.request_timeout;
  config.send_timeout = shared->routes.send_timeout;
  config.max_connections = shared->max_connections;
  config.loop_threads = shared->loop_threads;
  config.worker_threads = shared->worker_threads;
  config.clock = shared->clock;
  config.on_panic = shared->on_connection_panic;
  // A plain pointer captured by the callback, so a hub passed in the options must outlive the
  // server.
  Hub* hub = shared->routes.hub ? shared->routes.hub : &process_hub();
  config.after_round = [hub] {
    hub->release_held();
    return hub->holds_answers();
  };
  auto core = GC_TRY(platform::local_http::LocalServer::start(std::move(config)));
  hub_port->store(core->port(), std::memory_order_relaxed);

  const Printer& print = shared->routes.print;
  if (print) {
    const std::string a = concat(shared->bind_address, ":", core->port());
    print("glowcast overlay server + event hub\n");
    print(concat("  root:    ", root.string(), "\n"));
    print(concat("  overlay: http://", a, "/overlay/overlay.html?control=1\n"));
    print(concat("  (OBS browser source URL: http://", a, "/overlay/overlay.html)\n"));
    print(concat("  hub:     GET http://", a, "/events   GET http://", a, "/hub-status   GET http://", a,
                 "/nowplaying   POST http://", a, "/fire\n"));
  }
  // The constructor is private, so std::make_unique cannot reach it.
  auto server = std::unique_ptr<OverlayServer>(new OverlayServer());
  server->options_ = std::move(shared);
  server->core_ = std::move(core);
  return server;
}

std::uint16_t OverlayServer::port() const { return core_->port(); }
const std::filesystem::path& OverlayServer::root() const { return options_->data_root; }
Result<void> OverlayServer::run() { return core_->wait(); }
// The core stops first, so that no connection is left when the held answers are released. The
// pointer is kept afterwards, so a second call, such as the destructor's after an explicit stop,
// repeats both steps.
void OverlayServer::stop() {
  if (!core_) return;
  core_->stop();
  // Answers still held belong to connections that are gone now.
  (options_->routes.hub ? options_->routes.hub : &process_hub())->release_held(true);
}
std::size_t OverlayServer::live_connections() const { return core_->open_connections(); }

Result<void> start_overlay_server(ServerOptions options, std::stop_token stop) {
  auto server = GC_TRY(OverlayServer::bind(std::move(options)));
  // Declared after `server`, so it is destroyed first; its destructor waits for a callback running
  // on another thread, which keeps the reference valid. If the token is already raised, the
  // callback runs right here, before run().
  std::stop_callback on_stop(stop, [&server] { server->stop(); });
  return server->run();
}

}  // namespace gc::server
