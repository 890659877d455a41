// Load driver for the hub as a separate process (hub_test_server), measured beside a minimal single-threaded Node
// hub doing the same job (bench/reference_hub.mjs) in the same run:
//   - paced POST /fire (4 posters, one connection per request) to many overlays: CPU of the hub process per
//     delivered frame, delivery latency;
//   - saturated POST /fire: frames per second with no frame lost by a live reader;
//   - the same paced frames written by a plain loop, one send per overlay: the kernel's floor on this machine;
//   - 500 idle overlays: threads and resident memory of the hub process;
//   - how soon a closed overlay leaves /hub-status;
//   - hostile clients (glowcast only): bodies declared and never sent, slow heads, 20,000 idle connections, and
//     large bodies sent to the browser shell without its token.
// Every wait has a time limit; a run in which a live reader misses a frame fails loudly (exit status 1).
//   bench_hub_load [--quick] [--no-node] [--no-hostile] [--switches-only]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub_bench_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool g_failed = false;

using gc::bench::connect_loopback;
using gc::bench::cpu_us;
using gc::bench::now_ns;
using gc::bench::make_frame;
using gc::bench::percentile;
using gc::bench::post_fire;
using gc::bench::Proc;
using gc::bench::Readers;
using gc::bench::rss_kb;
using gc::bench::send_all;
using gc::bench::spawn;
using gc::bench::status_ms;
using gc::bench::thread_count;

struct Figures {
  double frames_per_s = 0, cpu_us_per_delivery = 0, p50 = 0, p99 = 0, switches_per_frame = 0, wakeups_per_frame = 0;
  std::uint64_t frames = 0;
  bool lost = false;
};

// POST /fire from 4 posters, one connection per request, to `clients` readers. rate 0: as fast as the slowest
// reader allows (at most 256 frames ahead of it) for `seconds`; otherwise that many frames a second.
Figures run_fire(const Proc& hub, int clients, double rate, double seconds) {
  Figures f;
  Readers readers(hub.port, clients);
  if (!readers.wait_connected(30s)) {
    std::printf("  readers could not connect\n");
    f.lost = true;
    return f;
  }
  std::this_thread::sleep_for(100ms);
  const double cpu0 = cpu_us(hub.pid);
  const std::uint64_t switches0 = gc::bench::context_switches(hub.pid);
  const std::uint64_t wakeups0 = gc::bench::context_switches(hub.pid, true);
  const auto t0 = Clock::now();
  const auto stop_at = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::atomic<std::uint64_t> issued{0}, failed{0};
  std::vector<std::thread> posters;
  constexpr int kPosters = 4;
  const std::uint64_t paced_total = rate > 0 ? static_cast<std::uint64_t>(rate * seconds) : 0;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (std::uint64_t i = static_cast<std::uint64_t>(p);; i += kPosters) {
        if (rate > 0) {
          if (i >= paced_total) return;
          std::this_thread::sleep_until(t0 + std::chrono::nanoseconds(static_cast<long long>(1e9 * static_cast<double>(i) / rate)));
        } else {
          if (Clock::now() >= stop_at) return;
          // Bounded: a reader that stops receiving ends the wait, and the check below reports the loss.
          const auto wait_until = Clock::now() + 10s;
          while (issued.load() > readers.slowest() + 256 && Clock::now() < wait_until) std::this_thread::yield();
        }
        issued.fetch_add(1);
        if (!post_fire(hub.port, i)) failed.fetch_add(1);
      }
    });
  }
  for (auto& t : posters) t.join();
  const std::uint64_t expected = issued.load() - failed.load();
  const auto deliver_until = Clock::now() + 60s;
  while (readers.slowest() < expected && Clock::now() < deliver_until) std::this_thread::sleep_for(200us);
  const auto t1 = Clock::now();
  const double cpu1 = cpu_us(hub.pid);
  const auto per_frame = [&](std::uint64_t n) { return static_cast<double>(n) / static_cast<double>(std::max<std::uint64_t>(expected, 1)); };
  f.switches_per_frame = per_frame(gc::bench::context_switches(hub.pid) - switches0);
  f.wakeups_per_frame = per_frame(gc::bench::context_switches(hub.pid, true) - wakeups0);
  f.frames = expected;
  f.lost = readers.slowest() < expected || failed.load() > 0 || readers.closed() > 0;
  const double secs = std::chrono::duration<double>(t1 - t0).count();
  f.frames_per_s = static_cast<double>(expected) / secs;
  f.cpu_us_per_delivery = (cpu1 - cpu0) / (static_cast<double>(expected) * clients);
  const auto lat = readers.latencies_ms();
  f.p50 = percentile(lat, 0.50);
  f.p99 = percentile(lat, 0.99);
  if (f.lost)
    std::printf("  LOST: slowest reader has %llu of %llu frames, %llu posts failed, %llu readers closed\n",
                static_cast<unsigned long long>(readers.slowest()), static_cast<unsigned long long>(expected),
                static_cast<unsigned long long>(failed.load()), static_cast<unsigned long long>(readers.closed()));
  return f;
}

// The kernel's floor on this machine: the same frames, paced the same way, written by one plain thread with one
// send per overlay and nothing else (no requests to read, no queues). The hub's CPU per delivery cannot go below it
// while each frame is its own write; its latency shows what the machine itself adds.
struct Floor {
  double cpu_us_per_send = 0, p50 = 0, p99 = 0;
  bool lost = false;
};

Floor run_floor(int clients, double rate, double seconds) {
  Floor f;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1024) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (listener >= 0) ::close(listener);
    f.lost = true;
    return f;
  }
  std::vector<int> streams;
  std::thread acceptor([&] {
    for (int i = 0; i < clients; ++i) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char head[512];
      (void)::recv(fd, head, sizeof head, 0);
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n: connected\n\n");
      streams.push_back(fd);
    }
  });
  Readers readers(ntohs(a.sin_port), clients);
  acceptor.join();
  if (!readers.wait_connected(30s) || static_cast<int>(streams.size()) != clients) {
    f.lost = true;
  } else {
    std::this_thread::sleep_for(100ms);
    const auto frames = static_cast<std::uint64_t>(rate * seconds);
    std::thread sender([&] {
      timespec c0{}, c1{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
      const auto t0 = Clock::now();
      for (std::uint64_t i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::nanoseconds(static_cast<long long>(1e9 * static_cast<double>(i) / rate)));
        const std::string line = "data: " + make_frame(i, now_ns()) + "\n\n";
        for (const int fd : streams) (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      }
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
      const double us = static_cast<double>(c1.tv_sec - c0.tv_sec) * 1e6 + static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e3;
      f.cpu_us_per_send = us / (static_cast<double>(frames) * clients);
    });
    sender.join();
    const auto until = Clock::now() + 10s;
    while (readers.slowest() < frames && Clock::now() < until) std::this_thread::sleep_for(200us);
    f.lost = readers.slowest() < frames;
    const auto lat = readers.latencies_ms();
    f.p50 = percentile(lat, 0.50);
    f.p99 = percentile(lat, 0.99);
  }
  for (const int fd : streams) ::close(fd);
  ::close(listener);
  return f;
}

struct Idle {
  long threads = 0;
  double kb_per_overlay = 0;
};

Idle idle_overlays(const Proc& hub, int n) {
  Idle r;
  const long before = rss_kb(hub.pid);
  {
    Readers readers(hub.port, n, 2);
    if (!readers.wait_connected(30s)) g_failed = true;
    std::this_thread::sleep_for(300ms);
    r.threads = thread_count(hub.pid);
    r.kb_per_overlay = static_cast<double>(rss_kb(hub.pid) - before) / n;
  }
  return r;
}

// How long a closed overlay stays in /hub-status's count.
double closed_overlay_ms(const Proc& hub) {
  double worst = 0;
  for (int round = 0; round < 5; ++round) {
    const int fd = connect_loopback(hub.port);
    send_all(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string got;
    char buf[512];
    while (got.find(": connected") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto t0 = Clock::now();
    std::string body;
    while (Clock::now() - t0 < 60s) {
      if (status_ms(hub.port, &body) && body.find("\"clients\":0") != std::string::npos) break;
      std::this_thread::sleep_for(1ms);
    }
    worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return worst;
}

std::string fixed(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", v);
  return out;
}

// "2.5x" of a figure against its reference; empty when there is no reference.
std::string times(double figure, double reference) {
  if (!(reference > 0)) return "";
  char out[32];
  std::snprintf(out, sizeof out, "%.2fx", figure / reference);
  return out;
}

// One case: each figure of glowcast beside the Node hub's and the ratio, and the CPU per delivery also beside the
// kernel's floor of the same sends (paced cases).
void print_row(const char* what, const Figures& g, const Figures* n, const Floor* f) {
  const Figures none;
  const Figures& r = n ? *n : none;
  std::printf("| %s | %.0f | %.0f | %s | %.2f | %.2f | %s | %s | %s | %.2f | %.2f | %s |", what, g.frames_per_s,
              r.frames_per_s, times(g.frames_per_s, r.frames_per_s).c_str(), g.cpu_us_per_delivery, r.cpu_us_per_delivery,
              times(g.cpu_us_per_delivery, r.cpu_us_per_delivery).c_str(),
              f ? fixed(f->cpu_us_per_send).c_str() : "",
              f ? times(g.cpu_us_per_delivery, f->cpu_us_per_send).c_str() : "", g.p99, r.p99, times(g.p99, r.p99).c_str());
  std::printf("%s\n", g.lost ? " LOST" : "");
  std::fflush(stdout);
  if (g.lost) g_failed = true;
}

// ---- hostile clients (glowcast) ----

void declared_bodies(const Proc& hub, int n, const std::string& head, const char* label, bool send_body,
                     std::uint64_t body_bytes) {
  const long before = rss_kb(hub.pid);
  long peak = before;
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    const int fd = connect_loopback(hub.port);
    if (fd < 0) break;
    send_all(fd, head);
    fds.push_back(fd);
  }
  if (send_body) {
    // Every connection sends its body as fast as the server takes it, until the server ends it.
    std::vector<std::thread> senders;
    const std::string chunk(64 * 1024, 'x');
    for (int t = 0; t < 4; ++t)
      senders.emplace_back([&, t] {
        for (std::size_t i = static_cast<std::size_t>(t); i < fds.size(); i += 4) {
          ::fcntl(fds[i], F_SETFL, O_NONBLOCK);
          std::uint64_t sent = 0;
          const auto until = Clock::now() + 5s;
          while (sent < body_bytes && Clock::now() < until) {
            const ssize_t w = ::send(fds[i], chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (w > 0) {
              sent += static_cast<std::uint64_t>(w);
            } else if (errno == EAGAIN) {
              std::this_thread::sleep_for(1ms);
            } else {
              break;
            }
          }
        }
      });
    for (auto& s : senders) s.join();
  }
  for (int i = 0; i < 20; ++i) {
    peak = std::max(peak, rss_kb(hub.pid));
    std::this_thread::sleep_for(50ms);
  }
  std::printf("| %s | %d | %+.1f MB |\n", label, static_cast<int>(fds.size()), static_cast<double>(peak - before) / 1024.0);
  for (int fd : fds) ::close(fd);
}

void slow_heads(const Proc& hub, int n, int timeout_s) {
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    const int fd = connect_loopback(hub.port);
    if (fd < 0) break;
    send_all(fd, "GET /hub-status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    fds.push_back(fd);
  }
  const auto t0 = Clock::now();
  double worst_status = 0;
  std::size_t open = fds.size();
  double all_closed_s = -1;
  std::vector<bool> done(fds.size(), false);
  while (Clock::now() - t0 < std::chrono::seconds(timeout_s + 5)) {
    // One byte per connection every second keeps each read busy; only the request's own deadline ends them.
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (done[i]) continue;
      char probe;
      const ssize_t r = ::recv(fds[i], &probe, 1, MSG_DONTWAIT);
      if (r == 0 || (r < 0 && errno != EAGAIN)) {
        done[i] = true;
        --open;
        continue;
      }
      (void)::send(fds[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (const auto ms = status_ms(hub.port)) worst_status = std::max(worst_status, *ms);
    else worst_status = 1e9;
    if (open == 0) {
      all_closed_s = std::chrono::duration<double>(Clock::now() - t0).count();
      break;
    }
    std::this_thread::sleep_for(1s);
  }
  std::printf("| %d slow heads (a byte a second) | all closed after %.1f s | /hub-status worst %.1f ms |\n",
              static_cast<int>(fds.size()), all_closed_s, worst_status);
  if (all_closed_s < 0 || all_closed_s > timeout_s + 1.5) g_failed = true;
  for (int fd : fds) ::close(fd);
}

void idle_connections(const Proc& hub, int n) {
  // The driver needs descriptors of its own for the probes: stay under its limit.
  rlimit rl{};
  ::getrlimit(RLIMIT_NOFILE, &rl);
  n = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(n), rl.rlim_cur > 300 ? rl.rlim_cur - 300 : 0));
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    const int fd = connect_loopback(hub.port);
    if (fd < 0) break;
    fds.push_back(fd);
  }
  std::this_thread::sleep_for(500ms);
  double worst = 0;
  int answered = 0;
  for (int i = 0; i < 10; ++i) {
    if (const auto ms = status_ms(hub.port)) {
      worst = std::max(worst, *ms);
      ++answered;
    }
  }
  std::printf("| %d idle connections | /hub-status answered %d of 10, worst %.1f ms | hub threads %ld |\n",
              static_cast<int>(fds.size()), answered, worst, thread_count(hub.pid));
  if (answered < 10) g_failed = true;
  for (int fd : fds) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, node = true, hostile = true, switches_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") quick = true;
    if (a == "--no-node") node = false;
    if (a == "--no-hostile") hostile = false;
    if (a == "--switches-only") switches_only = true;
  }
  ::signal(SIGPIPE, SIG_IGN);
  rlimit rl{};
  ::getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &rl);

  const std::string bin = std::string(GC_BINARY_DIR) + "/tests/server/hub_test_server";
  const std::string script = std::string(GC_SOURCE_DIR) + "/bench/reference_hub.mjs";
  auto start_glowcast = [&] { return spawn({bin, "--root", "@root"}); };
  auto start_node = [&] { return node ? spawn({"node", script}) : nullptr; };
  const double secs = quick ? 1.0 : 3.0;

  // Many overlays at a stream's pace: how often the hub's threads are switched for each frame (each loop should wake
  // once per frame, not once per overlay), beside the Node hub and the kernel's floor of the same sends.
  // Each figure beside the Node hub's and the kernel floor's of the same run, with the ratio.
  {
    Figures g, n;
    {
      auto hub = start_glowcast();
      g = run_fire(*hub, 2000, 50, secs);
    }
    if (g.lost) g_failed = true;
    bool have_node = false;
    if (auto ref = start_node()) {
      n = run_fire(*ref, 2000, 50, secs);
      have_node = true;
    }
    const Floor f = run_floor(2000, 50, secs);
    // Without the Node hub its figures stay 0: no figure and no ratio shown.
    const auto node_shown = [&](double v) { return have_node ? fixed(v) : std::string(); };
    std::printf("\n| paced 50/s, 2,000 overlays | glowcast | Node hub | ratio | kernel floor (one send per overlay) | ratio |\n"
                "|---|---|---|---|---|---|\n");
    std::printf("| context switches per frame | %.1f | %s | %s | | |\n", g.switches_per_frame,
                node_shown(n.switches_per_frame).c_str(), times(g.switches_per_frame, n.switches_per_frame).c_str());
    std::printf("| of them wake-ups | %.1f | %s | %s | | |\n", g.wakeups_per_frame, node_shown(n.wakeups_per_frame).c_str(),
                times(g.wakeups_per_frame, n.wakeups_per_frame).c_str());
    std::printf("| CPU µs/delivery | %.2f | %s | %s | %.2f | %s |\n", g.cpu_us_per_delivery,
                node_shown(n.cpu_us_per_delivery).c_str(), times(g.cpu_us_per_delivery, n.cpu_us_per_delivery).c_str(),
                f.cpu_us_per_send, times(g.cpu_us_per_delivery, f.cpu_us_per_send).c_str());
    std::printf("| p99 ms | %.2f | %s | %s | %.2f | %s |%s%s%s\n", g.p99, node_shown(n.p99).c_str(), times(g.p99, n.p99).c_str(),
                f.p99, times(g.p99, f.p99).c_str(), g.lost ? " LOST" : "", have_node && n.lost ? " (Node missed frames)" : "",
                f.lost ? " (floor LOST)" : "");
    std::fflush(stdout);
  }

  if (switches_only) return g_failed ? 1 : 0;

  std::printf("\n| case | glowcast frames/s | Node frames/s | ratio | glowcast CPU µs/delivery | Node | ratio | "
              "kernel floor µs/send | ratio | glowcast p99 ms | Node | ratio |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  struct Case {
    const char* label;
    int clients;
    double rate;
  };
  const std::vector<Case> cases = {
      {"paced 1,000/s, 100 overlays", 100, 1000}, {"paced 200/s, 500 overlays", 500, 200},
      {"saturated, 10 overlays", 10, 0},           {"saturated, 100 overlays", 100, 0},
      {"saturated, 500 overlays", 500, 0},
  };
  for (const auto& c : cases) {
    Figures g, n;
    bool have_node = false;
    {
      auto hub = start_glowcast();
      if (!hub) {
        std::printf("hub_test_server did not start\n");
        return 1;
      }
      g = run_fire(*hub, c.clients, c.rate, secs);
    }
    if (auto ref = start_node()) {
      n = run_fire(*ref, c.clients, c.rate, secs);
      have_node = true;
    }
    // The floor only where the frames are paced: saturated, there is no fixed number of sends to make.
    std::optional<Floor> f;
    if (c.rate > 0) {
      f = run_floor(c.clients, c.rate, secs);
      if (f->lost) g_failed = true;
    }
    print_row(c.label, g, have_node ? &n : nullptr, f ? &*f : nullptr);
  }

  std::printf("\n| idle overlays | glowcast threads | kB per overlay | Node threads | kB per overlay |\n|---|---|---|---|---|\n");
  {
    auto hub = start_glowcast();
    const Idle g = idle_overlays(*hub, 500);
    Idle n;
    if (auto ref = start_node()) n = idle_overlays(*ref, 500);
    std::printf("| 500 | %ld | %.1f | %ld | %.1f |\n", g.threads, g.kb_per_overlay, n.threads, n.kb_per_overlay);
  }
  {
    auto hub = start_glowcast();
    const double g = closed_overlay_ms(*hub);
    double n = 0;
    if (auto ref = start_node()) n = closed_overlay_ms(*ref);
    std::printf("\nA closed overlay leaves /hub-status within %.1f ms (Node: %.1f ms)\n", g, n);
    if (g > 100) g_failed = true;
  }

  if (hostile) {
    std::printf("\n| hostile clients | connections | resident memory |\n|---|---|---|\n");
    auto hub = start_glowcast();
    declared_bodies(*hub, 1000, "POST /fire HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n",
                    "hub: 1 MiB declared, nothing sent", false, 0);
    const std::string demo = std::string(GC_BINARY_DIR) + "/tests/platform/shell/gc_shell_demo";
    if (std::filesystem::exists(demo)) {
      if (auto shell = spawn({demo}, {"GLOWCAST_SHELL=browser"})) {
        const std::string head = "POST /not-the-token/__bridge/call HTTP/1.1\r\nHost: 127.0.0.1:" +
                                 std::to_string(shell->port) + "\r\nOrigin: http://127.0.0.1:" +
                                 std::to_string(shell->port) + "\r\nContent-Length: 16777216\r\n\r\n";
        declared_bodies(*shell, 40, head, "browser shell: 16 MiB sent without the token", true, 16u << 20);
      }
    }
    std::printf("\n");
    slow_heads(*hub, quick ? 200 : 2000, 30);
    idle_connections(*hub, quick ? 2000 : 20000);
  }
  if (g_failed) {
    std::printf("\nFAILED: a live reader missed frames, or a bound above was not met\n");
    return 1;
  }
  return 0;
}
