#pragma once
// Pieces shared by the hub benchmarks: a loopback connection, a whole send, the alert-sized frame they post, one
// POST /fire, a measured process started with its output in a file, and many overlays reading GET /events.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace gc::bench {

inline int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// An alert-sized frame (about 170 bytes) stamped with its send time.
inline std::string make_frame(std::uint64_t seq, std::uint64_t ns) {
  return R"({"capability":"alert","event":"follow","eventId":"bench-)" + std::to_string(seq) +
         R"(","source":"twitch","vars":{"name":"benchmark_viewer","platform":"twitch"},"ns":)" + std::to_string(ns) +
         "}";
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline std::uint64_t now_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// Reads until the peer closes or `bound` passes; returns what arrived.
inline std::string read_all(int fd, std::chrono::milliseconds bound) {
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

inline bool post_fire(std::uint16_t port, std::uint64_t seq) {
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
inline std::optional<double> status_ms(std::uint16_t port, std::string* body = nullptr) {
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
      // Bounded: a process that does not end within 15 s is killed.
      bool ended = false;
      for (int i = 0; i < 1500 && !ended; ++i) {
        ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(10ms);
      }
      if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Starts argv with stdout to a file and waits (10 s at most) for a line holding "port " or "127.0.0.1:"; with
// `known_port`, waits instead (60 s at most) until GET /hub-status answers there. `extra_env` entries "KEY=VALUE"
// replace KEY; "-KEY" removes it. "@root" and "@dir" in args and values are the process's data root and folder.
inline std::unique_ptr<Proc> spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                                   std::uint16_t known_port = 0) {
  auto p = std::make_unique<Proc>();
  p->dir = std::filesystem::temp_directory_path() / ("gc-load-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(now_ns() % 1000000));
  std::filesystem::create_directories(p->dir / "root");
  const auto out = p->dir / "out.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto fill = [&](std::string s) {
    for (const auto& [mark, path] : {std::pair<std::string, std::filesystem::path>{"@root", p->dir / "root"},
                                     {"@dir", p->dir}}) {
      for (std::size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, mark.size(), path.string());
    }
    return s;
  };
  std::vector<std::string> a = args;
  for (auto& s : a) s = fill(s);
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  auto key_of = [](std::string_view e) { return e.substr(0, e.find('=')); };
  for (char** e = environ; *e; ++e) {
    const std::string_view key = key_of(*e);
    const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) {
      return x.starts_with('-') ? std::string_view(x).substr(1) == key : key_of(x) == key;
    });
    if (!replaced) env_store.emplace_back(*e);
  }
  for (const auto& e : extra_env)
    if (!e.starts_with('-')) env_store.push_back(fill(e));
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&p->pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) return nullptr;
  posix_spawn_file_actions_destroy(&fa);
  if (known_port != 0) {
    for (int i = 0; i < 6000; ++i) {
      if (status_ms(known_port)) {
        p->port = known_port;
        return p;
      }
      int status = 0;
      if (::waitpid(p->pid, &status, WNOHANG) == p->pid) {
        p->pid = 0;
        return nullptr;
      }
      std::this_thread::sleep_for(10ms);
    }
    return nullptr;
  }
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

inline std::string proc_field(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key)) return line.substr(key.size());
  return "";
}
inline long rss_kb(pid_t pid) { return std::strtol(proc_field(pid, "VmRSS:").c_str(), nullptr, 10); }
inline long thread_count(pid_t pid) { return std::strtol(proc_field(pid, "Threads:").c_str(), nullptr, 10); }

// User and system CPU of the process so far, in microseconds.
inline double cpu_us(pid_t pid) {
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

// Context switches of every thread of the process so far, voluntary (the thread waited: a wake-up) or, unless
// `voluntary_only`, not (the scheduler took the processor away). Threads that ended are not counted: the hub's
// threads live as long as it does.
inline std::uint64_t context_switches(pid_t pid, bool voluntary_only = false) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("voluntary_ctxt_switches:") ||
          (!voluntary_only && line.starts_with("nonvoluntary_ctxt_switches:")))
        total += std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
  }
  return total;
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
  // Streams the server ended (the readers themselves never close one before they are destroyed).
  std::uint64_t closed() const {
    std::uint64_t n = 0;
    for (const auto& c : conns_) n += c.closed.load();
    return n;
  }
  // The fewest frames any stream still open has read.
  std::uint64_t slowest_open() const {
    std::uint64_t m = UINT64_MAX / 2;
    for (const auto& c : conns_)
      if (!c.closed.load()) m = std::min<std::uint64_t>(m, c.frames.load(std::memory_order_relaxed));
    return m;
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

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}


}  // namespace gc::bench
