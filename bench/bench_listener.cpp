// The alert road under load: follow notifications from the Twitch fake's EventSub socket through the listener
// (mapping, POST /fire), the router and the hub, to 10 overlays reading GET /events on real loopback sockets.
//
// Each follower is named after the wall-clock time (microseconds) the fake sent the notification, so every overlay
// measures the whole trip. A flood gives the rate the road sustains; a paced run at 2,000 notifications a second
// gives the latency a stream would see.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include "beside_reference.hpp"

#include "listener/router.hpp"
#include "listener/eventsub.hpp"
#include "peers/peer_process.hpp"
#include "platform/http/endpoints.hpp"
#include "server/hub.hpp"
#include "server/overlay_server.hpp"

namespace {

namespace ls = gc::listener;

std::int64_t wall_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One overlay: GET /events on its own socket and thread, recording the trip time of every alert.
class Overlay {
 public:
  explicit Overlay(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      (void)!::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    }
    thread_ = std::thread([this] { read_loop(); });
  }
  ~Overlay() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint64_t alerts() const { return alerts_.load(); }
  void take(std::vector<std::int64_t>& out) {
    std::lock_guard lock(mutex_);
    out.insert(out.end(), trips_us_.begin(), trips_us_.end());
    trips_us_.clear();
  }

 private:
  void read_loop() {
    std::vector<char> buf(1 << 16);
    std::string pending;
    for (;;) {
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      pending.append(buf.data(), static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find("\n\n", start)) != std::string::npos; start = end + 2) {
        // An alert's event carries its id line before its data line.
        const std::string_view event(pending.data() + start, end - start);
        const std::size_t data = event.starts_with("data: ") ? 0 : event.find("\ndata: ");
        const std::size_t at = data == std::string_view::npos ? data : event.find("\"name\":\"", data);
        if (at == std::string_view::npos) continue;
        const std::int64_t sent = std::strtoll(event.data() + at + 8, nullptr, 10);
        std::lock_guard lock(mutex_);
        trips_us_.push_back(wall_us() - sent);
        alerts_.fetch_add(1);
      }
      pending.erase(0, start);
    }
  }

  int fd_ = -1;
  std::atomic<std::uint64_t> alerts_{0};
  std::mutex mutex_;
  std::vector<std::int64_t> trips_us_;
  std::thread thread_;
};

// The hub with its server, 10 overlays, the Twitch fake and a listener subscribed on it.
class Road {
 public:
  Road() {
    root_ = std::filesystem::temp_directory_path() / ("gc-bench-listener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    hub_ = std::make_unique<gc::server::Hub>(
        gc::server::HubOptions{&gc::system_clock(), [](std::string_view) {}});
    gc::server::ServerOptions o;
    o.data_root = root_;
    o.port = 0;
    o.routes.hub = hub_.get();
    o.routes.print = nullptr;
    server_ = std::move(*gc::server::OverlayServer::bind(std::move(o)));
    accept_ = std::thread([this] { (void)server_->run(); });
    for (int i = 0; i < 10; ++i) overlays_.push_back(std::make_unique<Overlay>(server_->port()));
    while (hub_->hub_client_count() < overlays_.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto fake = gc::peers::PeerProcess::start("twitch_peer.mjs", {"--script", R"({"access_tokens":["tok"]})"});
    if (!fake) throw std::runtime_error(fake.error().message);
    fake_ = std::move(*fake);
    gc::http::Endpoints e = gc::http::endpoints();
    e.twitch_oauth = e.twitch_helix = fake_->origin("http");
    e.twitch_eventsub = fake_->origin("ws");
    gc::http::set_endpoints(e);

    gc::listener::RouterServices services;
    services.publish = [this](std::string_view frame) { hub_->publish_hub_frame(frame); };
    auto router = gc::listener::make_listener_router(std::move(services), root_);
    ls::ListenerCallback report = [this, router](ls::ListenerEvent event) {
      if (std::holds_alternative<ls::StreamOffline>(event)) welcomed_.store(true);
      router(std::move(event));
    };
    ls::ListenerOptions options;
    options.print_out = [](std::string_view) {};
    options.frames = hub_.get();
    listener_ = std::thread([this, report, options] {
      (void)ls::eventsub_loop({"cid", "tok", "141981764", "streamer"}, root_ / "gc-auth.json", stop_, report,
                              options);
    });
    while (!welcomed_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Road() {
    stop_.store(true);
    listener_.join();
    fake_.reset();
    overlays_.clear();
    server_->stop();
    accept_.join();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Sends `count` notifications, `per_tick` every `tick_ms`, and waits until every overlay has them all.
  void run(std::uint64_t count, int per_tick, int tick_ms) {
    const std::uint64_t base = slowest();
    const std::string c = R"({"burst":{"count":)" + std::to_string(count) + R"(,"per_tick":)" +
                          std::to_string(per_tick) + R"(,"tick_ms":)" + std::to_string(tick_ms) + "}}";
    fake_->send_line(c);
    while (slowest() < base + count) std::this_thread::sleep_for(std::chrono::microseconds(500));
    (void)fake_->wait_for("done");
  }
  std::vector<std::int64_t> trips() {
    std::vector<std::int64_t> all;
    for (auto& o : overlays_) o->take(all);
    std::sort(all.begin(), all.end());
    return all;
  }
  std::uint64_t dropped() const {
    auto status = gc::json::json_from_text(hub_->hub_status_json());
    return status && status->contains("droppedFrames") ? (*status)["droppedFrames"].get<std::uint64_t>() : 0;
  }

 private:
  std::uint64_t slowest() const {
    std::uint64_t m = UINT64_MAX;
    for (const auto& o : overlays_) m = std::min(m, o->alerts());
    return m;
  }

  std::filesystem::path root_;
  std::unique_ptr<gc::server::Hub> hub_;
  std::unique_ptr<gc::server::OverlayServer> server_;
  std::thread accept_;
  std::vector<std::unique_ptr<Overlay>> overlays_;
  std::unique_ptr<gc::peers::PeerProcess> fake_;
  gc::app::Flag stop_;
  std::atomic<bool> welcomed_{false};
  std::thread listener_;
};

void report(benchmark::State& state, Road& road, std::uint64_t count, double seconds) {
  auto trips = road.trips();
  auto pct = [&](double p) {
    return trips.empty() ? 0.0
                         : static_cast<double>(trips[std::min(trips.size() - 1,
                                                              static_cast<std::size_t>(p * static_cast<double>(trips.size())))]) /
                               1000.0;
  };
  state.counters["notifications_per_s"] = static_cast<double>(count) / seconds;
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["max_ms"] = trips.empty() ? 0.0 : static_cast<double>(trips.back()) / 1000.0;
  state.counters["dropped"] = static_cast<double>(road.dropped());
}

// `range(0)` notifications, `range(1)` every `range(2)` ms (0: all at once, as fast as the fake sends).
void BM_Notifications(benchmark::State& state) {
  Road road;
  const auto count = static_cast<std::uint64_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    road.run(count, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  report(state, road, count * state.iterations(), seconds);
}
// A flood gives the rate of the whole road; 10 every 5 ms (2,000 a second) the latency an overlay sees then.
BENCHMARK(BM_Notifications)
    ->ArgNames({"count", "per_tick", "tick_ms"})
    ->Args({20000, 20000, 0})
    ->Args({10000, 10, 5})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string flood = "BM_Notifications/count:20000/per_tick:20000/tick_ms:0/iterations:1/real_time";
  const std::string paced = "BM_Notifications/count:10000/per_tick:10/tick_ms:5/iterations:1/real_time";
  return gc::bench::run_beside_references(
      argc, argv,
      {{"flood of 20,000", flood, "notifications_per_s", "the goal", 2000, "", 1},
       {"paced 2,000/s", paced, "notifications_per_s", "the pace", 2000, "", 0.99},
       {"paced 2,000/s", paced, "p99_ms", "the goal", 20, "", 0, 1}});
}
