// Load of the local hub over loopback: in-process fan-out to many reading event streams, POST /fire with one
// connection per request, and the resident memory of a hub holding idle streams.
//
// Every client is a real socket reading GET /events on its own thread. Frames carry the steady-clock time they
// were sent; readers record delivery latency. Publishers never run more than 256 frames ahead of the slowest reader,
// so the figures are rates the hub sustains without pruning anyone (each run checks droppedFrames stays 0).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include "beside_reference.hpp"

#include "hub_bench_support.hpp"

#include "server/hub.hpp"
#include "server/overlay_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using gc::server::Hub;

std::uint64_t now_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

using gc::bench::connect_loopback;
using gc::bench::make_frame;
using gc::bench::send_all;

// One GET /events client on its own thread.
class Reader {
 public:
  Reader(std::uint16_t port, std::uint64_t sample_every) : sample_every_(sample_every) {
    fd_ = connect_loopback(port);
    send_all(fd_, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    thread_ = std::thread([this] { loop(); });
  }
  ~Reader() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint64_t received() const { return received_.load(std::memory_order_acquire); }
  void take_latencies(std::vector<std::uint32_t>& out) {
    std::lock_guard lock(mu_);
    out.insert(out.end(), latencies_us_.begin(), latencies_us_.end());
    latencies_us_.clear();
  }

 private:
  void loop() {
    std::vector<char> buf(1 << 18);
    std::string pending;
    while (true) {
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      pending.append(buf.data(), static_cast<std::size_t>(n));
      std::size_t start = 0;
      std::uint64_t got = 0;
      while (true) {
        const std::size_t end = pending.find("\n\n", start);
        if (end == std::string::npos) break;
        const std::string_view event(pending.data() + start, end - start);
        start = end + 2;
        // A fired alert's event carries its id line before its data line.
        if (!event.starts_with("data: ") && event.find("\ndata: ") == std::string_view::npos) continue;
        ++got;
        if ((count_ + got) % sample_every_ != 0) continue;
        const std::size_t at = event.rfind("\"ns\":");
        if (at == std::string_view::npos) continue;
        const std::uint64_t sent = std::strtoull(event.data() + at + 5, nullptr, 10);
        const std::uint64_t lat = now_ns() - sent;
        std::lock_guard lock(mu_);
        latencies_us_.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(lat / 1000, UINT32_MAX)));
      }
      pending.erase(0, start);
      count_ += got;
      received_.store(count_, std::memory_order_release);
    }
  }

  int fd_ = -1;
  std::uint64_t sample_every_;
  std::uint64_t count_ = 0;
  std::atomic<std::uint64_t> received_{0};
  std::mutex mu_;
  std::vector<std::uint32_t> latencies_us_;
  std::thread thread_;
};

// A hub with its own server and N reading clients. The hub's diagnostic lines go to /dev/null the way they would
// go to a console: one write per line.
class Rig {
 public:
  explicit Rig(int clients) {
    root_ = std::filesystem::temp_directory_path() / ("gc-bench-hub-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    devnull_ = std::fopen("/dev/null", "w");
    hub_ = std::make_unique<Hub>(gc::server::HubOptions{&gc::system_clock(), [this](std::string_view line) {
                                                          std::fwrite(line.data(), 1, line.size(), devnull_);
                                                          std::fflush(devnull_);
                                                        }});
    gc::server::ServerOptions o;
    o.data_root = root_;
    o.port = 0;
    o.routes.hub = hub_.get();
    o.routes.print = nullptr;
    server_ = std::move(*gc::server::OverlayServer::bind(std::move(o)));
    accept_ = std::thread([this] { (void)server_->run(); });
    const std::uint64_t sample = std::max(1, clients / 25);
    for (int i = 0; i < clients; ++i) readers_.push_back(std::make_unique<Reader>(port(), sample));
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (hub_->hub_client_count() < static_cast<std::size_t>(clients) && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    connected_ = hub_->hub_client_count() == static_cast<std::size_t>(clients);
  }
  ~Rig() {
    readers_.clear();
    server_->stop();
    accept_.join();
    std::fclose(devnull_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Hub& hub() { return *hub_; }
  std::uint16_t port() const { return server_->port(); }

  // Frames the slowest reader has received (with no reader, nothing holds a publisher back).
  std::uint64_t slowest() const {
    if (readers_.empty()) return UINT64_MAX / 2;
    std::uint64_t m = UINT64_MAX;
    for (const auto& r : readers_) m = std::min(m, r->received());
    return m;
  }
  // Every wait has a limit: a reader that was pruned or stalled ends it, and the run reports the loss.
  bool wait_all(std::uint64_t total) const {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (slowest() < total && Clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return slowest() >= total;
  }
  // A publisher more than `ahead` frames in front of the slowest reader waits; false when that wait ran out.
  bool wait_ahead(std::uint64_t issued, std::uint64_t ahead) const {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (issued > slowest() + ahead)
      if (Clock::now() > until) return false;
      else std::this_thread::yield();
    return true;
  }
  bool connected() const { return connected_; }
  std::vector<std::uint32_t> latencies() {
    std::vector<std::uint32_t> all;
    for (auto& r : readers_) r->take_latencies(all);
    return all;
  }

 private:
  std::filesystem::path root_;
  std::FILE* devnull_ = nullptr;
  std::unique_ptr<Hub> hub_;
  std::unique_ptr<gc::server::OverlayServer> server_;
  std::thread accept_;
  std::vector<std::unique_ptr<Reader>> readers_;
  bool connected_ = false;
};

constexpr std::uint64_t kAhead = 256;  // half the per-client queue

void report(benchmark::State& state, Rig& rig, std::uint64_t frames, int clients) {
  auto lat = rig.latencies();
  std::sort(lat.begin(), lat.end());
  auto pct = [&](double p) -> double {
    if (lat.empty()) return 0;
    return lat[std::min(lat.size() - 1, static_cast<std::size_t>(p * static_cast<double>(lat.size())))] / 1000.0;
  };
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["deliveries/s"] =
      benchmark::Counter(static_cast<double>(frames) * clients, benchmark::Counter::kIsRate);
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["dropped"] = static_cast<double>(rig.hub().dropped_frames());
  if (!rig.connected()) state.SkipWithError("readers did not all connect");
  if (rig.hub().dropped_frames() != 0) state.SkipWithError("a client was pruned: frames were lost");
}

// In-process publish_hub_frame as fast as the slowest reader allows.
void BM_PublishFanout(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const std::uint64_t per_iteration = static_cast<std::uint64_t>(state.range(1));
  Rig rig(clients);
  std::uint64_t seq = 0;
  for (auto _ : state) {
    const std::uint64_t end = seq + per_iteration;
    while (seq < end) {
      if (seq % 32 == 0 && !rig.wait_ahead(seq, kAhead)) {
        state.SkipWithError("a reader stopped receiving: frames were lost");
        return;
      }
      rig.hub().publish_hub_frame(make_frame(seq, now_ns()));
      ++seq;
    }
    if (!rig.wait_all(seq)) {
      state.SkipWithError("frames were lost");
      return;
    }
  }
  report(state, rig, seq, clients);
}
BENCHMARK(BM_PublishFanout)
    ->Args({1, 50000})
    ->Args({10, 50000})
    ->Args({100, 20000})
    ->Args({500, 5000})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// In-process publish at a fixed rate: delivery latency when the hub is not saturated.
void BM_PublishPaced(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const double rate = static_cast<double>(state.range(1));
  const std::uint64_t per_iteration = static_cast<std::uint64_t>(rate);  // one second of frames
  Rig rig(clients);
  std::uint64_t seq = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < per_iteration; ++i) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<long long>(1e9 * i / rate)));
      rig.hub().publish_hub_frame(make_frame(seq++, now_ns()));
    }
    if (!rig.wait_all(seq)) {
      state.SkipWithError("frames were lost");
      return;
    }
  }
  report(state, rig, seq, clients);
}
BENCHMARK(BM_PublishPaced)->Args({100, 1000})->Args({100, 10000})->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// One POST /fire on a fresh connection: connect, send, read the answer until the server closes.
bool post_fire(std::uint16_t port, std::uint64_t seq) {
  const int fd = connect_loopback(port);
  if (fd < 0) return false;
  const std::string body = make_frame(seq, now_ns());
  const std::string req = "POST /fire HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
  bool ok = send_all(fd, req);
  char buf[512];
  std::size_t got = 0;
  while (ok) {
    const ssize_t n = ::recv(fd, buf + got, sizeof buf - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == sizeof buf) got = 0;
  }
  ::close(fd);
  return ok && std::string_view(buf, got).starts_with("HTTP/1.1 204");
}

// POST /fire from concurrent posters (one connection per request) to a hub with reading clients.
// range(2) == 0: as fast as the readers allow; otherwise that many frames per second in total.
void BM_PostFire(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int posters = static_cast<int>(state.range(1));
  const double rate = static_cast<double>(state.range(2));
  const std::uint64_t per_iteration = rate > 0 ? static_cast<std::uint64_t>(rate) : 20000;
  Rig rig(clients);
  std::atomic<std::uint64_t> issued{0};
  std::atomic<std::uint64_t> failures{0};
  std::uint64_t total = 0;
  for (auto _ : state) {
    const std::uint64_t end = total + per_iteration;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
      threads.emplace_back([&, p] {
        for (std::uint64_t i = static_cast<std::uint64_t>(p);; i += static_cast<std::uint64_t>(posters)) {
          const std::uint64_t seq = total + i;
          if (seq >= end) return;
          if (rate > 0) {
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<long long>(1e9 * i / rate)));
          } else {
            if (!rig.wait_ahead(issued.load(), kAhead)) return;
          }
          issued.fetch_add(1);
          if (!post_fire(rig.port(), seq)) failures.fetch_add(1);
        }
      });
    }
    for (auto& t : threads) t.join();
    total = end;
    if (!rig.wait_all(total - failures.load())) {
      state.SkipWithError("frames were lost");
      return;
    }
  }
  report(state, rig, total, clients);
  state.counters["failed_posts"] = static_cast<double>(failures.load());
}
BENCHMARK(BM_PostFire)
    ->Args({0, 4, 0})
    ->Args({100, 4, 0})
    ->Args({100, 4, 1000})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Resident memory of a separate hub process, idle and with 100 idle event streams.
void BM_IdleStreamsMemory(benchmark::State& state) {
  const std::string bin = std::string(GC_BINARY_DIR) + "/tests/server/hub_test_server";
  if (!std::filesystem::exists(bin)) {
    state.SkipWithError("hub_test_server is not built");
    return;
  }
  const auto root = std::filesystem::temp_directory_path() / ("gc-bench-mem-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  const auto out = root / "out.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string root_arg = root.string();
  char* argv[] = {const_cast<char*>(bin.c_str()), const_cast<char*>("--root"), root_arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, environ) != 0) {
    state.SkipWithError("could not start hub_test_server");
    return;
  }
  std::uint16_t port = 0;
  for (int i = 0; i < 2000 && port == 0; ++i) {
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("port ")) port = static_cast<std::uint16_t>(std::atoi(line.c_str() + 5));
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  long idle = 0, with_streams = 0;
  for (auto _ : state) {
    idle = rss_kb(pid);
    std::vector<int> fds;
    for (int i = 0; i < 100; ++i) {
      const int fd = connect_loopback(port);
      send_all(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      fds.push_back(fd);
    }
    for (int fd : fds) {  // each stream has answered its head, so its thread is registered and waiting
      char buf[512];
      (void)::recv(fd, buf, sizeof buf, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    with_streams = rss_kb(pid);
    for (int fd : fds) ::close(fd);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&fa);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  state.counters["rss_idle_kB"] = static_cast<double>(idle);
  state.counters["rss_100_streams_kB"] = static_cast<double>(with_streams);
  state.counters["kB_per_stream"] = static_cast<double>(with_streams - idle) / 100.0;
}
BENCHMARK(BM_IdleStreamsMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The reference: a minimal Node hub doing the same job on this machine (aim for ten times its rate).
int main(int argc, char** argv) {
  const std::string fire = "BM_PostFire/100/4/0/iterations:2/real_time";
  return gc::bench::run_beside_references(
      argc, argv,
      {{"POST /fire, 4 posters, 100 overlays", fire, "frames/s", "minimal Node hub", 913, "", 10},
       {"POST /fire, 4 posters, 100 overlays", fire, "p99_ms", "minimal Node hub", 9.7, "", 0, 1}});
}
