#include "server/overlay_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "server/text.hpp"

namespace gc::server {

namespace {

std::string os_error_text(int err) { return concat(std::strerror(err), " (os error ", err, ")"); }

void report_connection_panic(const ServerOptions& options, std::exception_ptr error) noexcept {
  try {
    if (options.on_connection_panic) {
      options.on_connection_panic(error);
      return;
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hub connection thread panicked: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "hub connection thread panicked\n");
    }
  } catch (...) {
  }
}

struct LiveConnection {
  std::shared_ptr<SocketGuard> guard;
  std::weak_ptr<SseClientQueue> stream;
};

}  // namespace

struct OverlayServer::Shared {
  ServerOptions options;
  int listen_fd = -1;
  int wake_fd = -1;
  std::uint16_t port = 0;

  std::mutex mu;
  std::condition_variable idle;
  bool stopping = false;
  std::uint64_t next_id = 1;
  std::unordered_map<std::uint64_t, LiveConnection> live;

  void finish(std::uint64_t id) {
    std::lock_guard lock(mu);
    live.erase(id);
    if (live.empty()) idle.notify_all();
  }
};

OverlayServer::OverlayServer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

OverlayServer::~OverlayServer() {
  // Without stop(), live connections go on (a restarted server leaves running event streams alone); only the
  // listening socket closes.
  std::lock_guard lock(shared_->mu);
  if (shared_->listen_fd >= 0) ::close(shared_->listen_fd);
  if (shared_->wake_fd >= 0) ::close(shared_->wake_fd);
  shared_->listen_fd = shared_->wake_fd = -1;
}

Result<std::unique_ptr<OverlayServer>> OverlayServer::bind(ServerOptions options) {
  auto shared = std::make_shared<Shared>();
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(options.data_root, ec);
  if (ec) root = options.data_root;
  options.data_root = root;
  options.routes.root = root;

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  if (::inet_pton(AF_INET, options.bind_address.c_str(), &addr.sin_addr) != 1)
    return fail("invalid listen address " + options.bind_address);

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  struct CloseOnFailure {
    int fd;
    bool armed = true;
    ~CloseOnFailure() {
      if (armed) ::close(fd);
    }
  } listen_guard{fd};
  shared->listen_fd = fd;
  const int one = 1;
  // Lets a restarted server bind over connections still in TIME_WAIT; a live listener still refuses the bind.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(os_error_text(errno));
  if (::listen(fd, 1024) != 0) return fail(os_error_text(errno));
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  shared->port = ntohs(addr.sin_port);
  shared->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared->wake_fd < 0) return fail(os_error_text(errno));
  listen_guard.armed = false;
  shared->options = std::move(options);

  const Printer& print = shared->options.routes.print;
  if (print) {
    const std::string a = concat(shared->options.bind_address, ":", shared->port);
    print("glowcast overlay server + event hub\n");
    print(concat("  root:    ", root.string(), "\n"));
    print(concat("  overlay: http://", a, "/overlay/overlay.html?control=1\n"));
    print(concat("  (OBS browser source URL: http://", a, "/overlay/overlay.html)\n"));
    print(concat("  hub:     GET http://", a, "/events   GET http://", a, "/hub-status   GET http://", a,
                 "/nowplaying   POST http://", a, "/fire\n"));
  }
  return std::unique_ptr<OverlayServer>(new OverlayServer(std::move(shared)));
}

std::uint16_t OverlayServer::port() const { return shared_->port; }
const std::filesystem::path& OverlayServer::root() const { return shared_->options.data_root; }

std::size_t OverlayServer::live_connections() const {
  std::lock_guard lock(shared_->mu);
  return shared_->live.size();
}

Result<void> OverlayServer::run() {
  const std::shared_ptr<Shared> shared = shared_;
  while (true) {
    pollfd fds[2] = {{shared->listen_fd, POLLIN, 0}, {shared->wake_fd, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    {
      std::lock_guard lock(shared->mu);
      if (shared->stopping) return {};
    }
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(shared->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: the listener stays readable, so pause instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    auto guard = std::make_shared<SocketGuard>();
    guard->fd = fd;
    std::uint64_t id = 0;
    {
      std::lock_guard lock(shared->mu);
      if (shared->stopping) {
        ::close(fd);
        return {};
      }
      id = shared->next_id++;
      shared->live.emplace(id, LiveConnection{guard, {}});
    }
    try {
      std::thread([shared, guard, id] {
        try {
          handle_connection(Socket(guard->fd, guard), shared->options.routes,
                            [&shared, id](std::shared_ptr<SseClientQueue> q) {
                              bool stopping = false;
                              {
                                std::lock_guard lock(shared->mu);
                                stopping = shared->stopping;
                                if (auto it = shared->live.find(id); it != shared->live.end()) it->second.stream = q;
                              }
                              if (stopping) q->close_producer();
                            });
        } catch (...) {
          report_connection_panic(shared->options, std::current_exception());
        }
        shared->finish(id);
      }).detach();
    } catch (...) {
      guard->shutdown_if_open();
      {
        std::lock_guard lock(guard->mu);
        ::close(fd);
        guard->closed = true;
      }
      shared->finish(id);
      throw;
    }
  }
}

void OverlayServer::stop() {
  Shared& s = *shared_;
  std::unique_lock lock(s.mu);
  if (!s.stopping) {
    s.stopping = true;
    const std::uint64_t one = 1;
    (void)!::write(s.wake_fd, &one, sizeof one);
  }
  for (auto& [id, conn] : s.live) {
    conn.guard->shutdown_if_open();
    if (auto q = conn.stream.lock()) q->close_producer();
  }
  s.idle.wait(lock, [&] { return s.live.empty(); });
}

Result<void> start_overlay_server(ServerOptions options, std::stop_token stop) {
  auto server = GC_TRY(OverlayServer::bind(std::move(options)));
  std::stop_callback on_stop(stop, [&server] { server->stop(); });
  return server->run();
}

}  // namespace gc::server
