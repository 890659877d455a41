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
//   bench_hub_load [--quick] [--no-node] [--no-hostile]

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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool g_failed = false;

std::uint64_t now_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

using gc::bench::connect_loopback;
using gc::bench::make_frame;
using gc::bench::send_all;

// Reads until the peer closes or `bound` passes; returns what arrived.
std::string read_all(int fd, std::chrono::milliseconds bound) {
  std::string out;
  const auto until = Clock::now() + bound;
  char buf[4096];
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left))) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool post_fire(std::uint16_t port, std::uint64_t seq) {
  const int fd = connect_loopback(port);
  if (fd < 0) return false;
  const std::string body = make_frame(seq, now_ns());
  const std::string req = "POST /fire HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
  const bool sent = send_all(fd, req);
  const std::string answer = sent ? read_all(fd, 10s) : std::string();
  ::close(fd);
  return answer.starts_with("HTTP/1.1 204");
}

// GET /hub-status: the answer's time, or none.
std::optional<double> status_ms(std::uint16_t port, std::string* body = nullptr) {
  const auto t0 = Clock::now();
  const int fd = connect_loopback(port);
  if (fd < 0) return std::nullopt;
  send_all(fd, "GET /hub-status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string answer = read_all(fd, 5s);
  ::close(fd);
  if (!answer.starts_with("HTTP/1.1 200")) return std::nullopt;
  if (body) *body = answer.substr(answer.find("\r\n\r\n") + 4);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// ---- the measured process ----

struct Proc {
  pid_t pid = 0;
  std::uint16_t port = 0;
  std::string address;  // the whole first line that named the port
  std::filesystem::path dir;
  ~Proc() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Starts argv with stdout to a file and waits (10 s at most) for a line holding "port " or "127.0.0.1:".
std::unique_ptr<Proc> spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
  auto p = std::make_unique<Proc>();
  p->dir = std::filesystem::temp_directory_path() / ("gc-load-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(now_ns() % 1000000));
  std::filesystem::create_directories(p->dir / "root");
  const auto out = p->dir / "out.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> a = args;
  for (auto& s : a)
    if (s == "@root") s = (p->dir / "root").string();
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  for (const auto& e : extra_env) env_store.push_back(e);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&p->pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) return nullptr;
  posix_spawn_file_actions_destroy(&fa);
  for (int i = 0; i < 2000 && p->port == 0; ++i) {
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::size_t at = line.find("port ");
      if (at != std::string::npos) {
        p->port = static_cast<std::uint16_t>(std::atoi(line.c_str() + at + 5));
      } else if ((at = line.find("127.0.0.1:")) != std::string::npos) {
        p->port = static_cast<std::uint16_t>(std::atoi(line.c_str() + at + 10));
        p->address = line;
      }
      if (p->port) break;
    }
    if (p->port == 0) std::this_thread::sleep_for(5ms);
  }
  if (p->port == 0) return nullptr;
  return p;
}

std::string proc_field(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key)) return line.substr(key.size());
  return "";
}
long rss_kb(pid_t pid) { return std::strtol(proc_field(pid, "VmRSS:").c_str(), nullptr, 10); }
long thread_count(pid_t pid) { return std::strtol(proc_field(pid, "Threads:").c_str(), nullptr, 10); }

// User and system CPU of the process so far, in microseconds.
double cpu_us(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> f;
  std::size_t pos = close + 2;
  while (pos < all.size()) {
    const std::size_t sp = all.find(' ', pos);
    f.push_back(all.substr(pos, sp - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  // Fields after the name start at "state" (field 3): utime is field 14, stime 15.
  const double ticks = std::strtod(f[11].c_str(), nullptr) + std::strtod(f[12].c_str(), nullptr);
  return ticks * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// ---- readers: many GET /events connections served by a few epoll threads ----

class Readers {
 public:
  Readers(std::uint16_t port, int n, int threads = 4) : conns_(static_cast<std::size_t>(n)) {
    for (int i = 0; i < n; ++i) {
      Conn& c = conns_[static_cast<std::size_t>(i)];
      c.fd = connect_loopback(port);
      c.sample = i % std::max(1, n / 20) == 0;
      if (c.fd < 0 || !send_all(c.fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) ok_ = false;
    }
    for (int t = 0; t < threads; ++t) {
      const int ep = ::epoll_create1(EPOLL_CLOEXEC);
      eps_.push_back(ep);
      for (int i = t; i < n; i += threads) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &conns_[static_cast<std::size_t>(i)];
        if (conns_[static_cast<std::size_t>(i)].fd >= 0)
          ::epoll_ctl(ep, EPOLL_CTL_ADD, conns_[static_cast<std::size_t>(i)].fd, &ev);
      }
      threads_.emplace_back([this, ep] { loop(ep); });
    }
  }
  ~Readers() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    for (int ep : eps_) ::close(ep);
    for (auto& c : conns_)
      if (c.fd >= 0) ::close(c.fd);
  }
  // Every stream has its head (and so is registered) within the bound.
  bool wait_connected(std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    while (Clock::now() < until) {
      bool all = ok_;
      for (auto& c : conns_) all = all && c.connected.load();
      if (all) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  std::uint64_t slowest() const {
    std::uint64_t m = UINT64_MAX;
    for (const auto& c : conns_) m = std::min<std::uint64_t>(m, c.frames.load(std::memory_order_relaxed));
    return conns_.empty() ? UINT64_MAX / 2 : m;
  }
  std::uint64_t closed() const {
    std::uint64_t n = 0;
    for (const auto& c : conns_) n += c.closed.load();
    return n;
  }
  std::vector<double> latencies_ms() {
    std::lock_guard lock(mu_);
    return lat_;
  }
  void clear_latencies() {
    std::lock_guard lock(mu_);
    lat_.clear();
  }

 private:
  struct Conn {
    int fd = -1;
    bool sample = false;
    std::string pending;
    std::atomic<bool> connected{false};
    std::atomic<bool> closed{false};
    std::atomic<std::uint64_t> frames{0};
  };

  void loop(int ep) {
    epoll_event evs[64];
    std::vector<char> buf(1 << 16);
    while (!stop_) {
      const int n = ::epoll_wait(ep, evs, 64, 50);
      for (int i = 0; i < n; ++i) {
        auto* c = static_cast<Conn*>(evs[i].data.ptr);
        const ssize_t got = ::recv(c->fd, buf.data(), buf.size(), 0);
        if (got <= 0) {
          c->closed = true;
          ::epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, nullptr);
          continue;
        }
        c->pending.append(buf.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        std::uint64_t frames = 0;
        const std::uint64_t at = now_ns();
        while (true) {
          const std::size_t end = c->pending.find("\n\n", start);
          if (end == std::string::npos) break;
          std::string_view ev(c->pending.data() + start, end - start);
          start = end + 2;
          if (!c->connected && ev.find(": connected") != std::string_view::npos) c->connected = true;
          // A chunked answer (the reference's) puts its chunk lines in front of the event.
          const std::size_t data = ev.find("data: ");
          if (data == std::string_view::npos) continue;
          ev.remove_prefix(data);
          ++frames;
          if (!c->sample) continue;
          const std::size_t ns = ev.rfind("\"ns\":");
          if (ns == std::string_view::npos) continue;
          const std::uint64_t sent = std::strtoull(ev.data() + ns + 5, nullptr, 10);
          std::lock_guard lock(mu_);
          lat_.push_back(static_cast<double>(at - sent) / 1e6);
        }
        c->pending.erase(0, start);
        c->frames.fetch_add(frames, std::memory_order_relaxed);
      }
    }
  }

  std::vector<Conn> conns_;
  std::vector<int> eps_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  bool ok_ = true;
  std::mutex mu_;
  std::vector<double> lat_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Figures {
  double frames_per_s = 0, cpu_us_per_delivery = 0, p50 = 0, p99 = 0;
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

void print_row(const char* what, const Figures& g, const Figures* n) {
  std::printf("| %s | %.0f | %.2f | %.2f | %.2f |", what, g.frames_per_s, g.cpu_us_per_delivery, g.p50, g.p99);
  if (n) {
    std::printf(" %.0f | %.2f | %.2f | %.2f |", n->frames_per_s, n->cpu_us_per_delivery, n->p50, n->p99);
  } else {
    std::printf(" | | | |");
  }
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
  bool quick = false, node = true, hostile = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") quick = true;
    if (a == "--no-node") node = false;
    if (a == "--no-hostile") hostile = false;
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

  std::printf("| case | glowcast frames/s | CPU µs/delivery | p50 ms | p99 ms | Node frames/s | CPU µs/delivery | p50 ms | p99 ms |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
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
    print_row(c.label, g, have_node ? &n : nullptr);
  }
  std::printf("\n| kernel floor: one send per overlay from a plain loop | CPU µs/send | p50 ms | p99 ms |\n|---|---|---|---|\n");
  for (const auto& c : cases) {
    if (c.rate <= 0) continue;
    const Floor f = run_floor(c.clients, c.rate, secs);
    std::printf("| %s | %.2f | %.2f | %.2f |%s\n", c.label, f.cpu_us_per_send, f.p50, f.p99, f.lost ? " LOST" : "");
    if (f.lost) g_failed = true;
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
