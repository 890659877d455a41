// Saturated fan-out measured from outside: the whole program (browser mode) and a minimal single-threaded Node hub
// (bench/reference_hub.mjs), each run in a network namespace of its own with this load generator beside it, so
// other traffic on the machine's loopback never shares its sockets and the program has its own port 4747:
//   - N overlays read GET /events (1 or 4 reader threads here);
//   - 4 posters POST /fire, one connection per request, each waiting for its answer and posting again at once, for
//     a fixed time: as many frames as the hub takes;
//   - each frame carries its send time (taken before the poster connects); the readers sample its arrival: p50 and
//     p99 frame latency;
//   - overlays the hub cut (their stream ended while they were reading), and frames an open stream missed.
// The machine may be shared: every run prints the load average beside its figures, glowcast and Node run back to
// back within the same minute, and each case runs several times. Without namespaces (not root) the hub runs as
// hub_test_server (the same hub and server) on a free port instead.
//   bench_hub_saturation [--runs N] [--seconds S] [--quick]
//   bench_hub_saturation --one glowcast|node OVERLAYS READER_THREADS SECONDS NETNS   (one run, where it stands)

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>

#include "hub_bench_support.hpp"

namespace {

using namespace gc::bench;

struct Result {
  bool ok = false;
  double frames_per_s = 0, p50 = 0, p99 = 0, cpu_us = 0, load = 0;
  std::uint64_t frames = 0, cut = 0, missed = 0;
};

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

bool loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  ::close(fd);
  return ok;
}

// Whether this process may make network namespaces (tried in a child, which then ends).
bool namespaces_work() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(::unshare(CLONE_NEWNET) == 0 && loopback_up() ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A scratch home for the whole program: its data root, a HOME, and an xdg-open that opens nothing.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gc-saturation-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir = tmpl;
    std::filesystem::create_directories(dir / "root");
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "xdg-open") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// One run, in whatever network namespace this process is in.
Result run_one(const std::string& server, int overlays, int reader_threads, double seconds, bool netns) {
  Result r;
  Scratch scratch;
  std::unique_ptr<Proc> hub;
  const std::string program = std::string(GC_BINARY_DIR) + "/glowcast";
  if (server == "node") {
    hub = spawn({"node", std::string(GC_SOURCE_DIR) + "/bench/reference_hub.mjs"});
  } else if (netns && std::filesystem::exists(program)) {
    const char* path = std::getenv("PATH");
    hub = spawn({program},
                {"GLOWCAST_SHELL=browser", "GC_ROOT=" + (scratch.dir / "root").string(),
                 "HOME=" + (scratch.dir / "home").string(),
                 "PATH=" + (scratch.dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"), "-DISPLAY",
                 "-WAYLAND_DISPLAY", "-XDG_CONFIG_HOME", "-XDG_DATA_HOME"},
                4747);
  } else {
    hub = spawn({std::string(GC_BINARY_DIR) + "/tests/server/hub_test_server", "--root", "@root"});
  }
  if (!hub) return r;

  Readers readers(hub->port, overlays, reader_threads);
  if (!readers.wait_connected(30s)) return r;
  std::this_thread::sleep_for(200ms);
  r.load = load_average();
  const double cpu0 = cpu_us(hub->pid);
  const auto t0 = Clock::now();
  const auto stop_at = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::atomic<std::uint64_t> next{0}, answered{0}, failed{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p) {
    posters.emplace_back([&] {
      while (Clock::now() < stop_at) {
        const std::uint64_t seq = next.fetch_add(1);
        (post_fire(hub->port, seq) ? answered : failed).fetch_add(1);
      }
    });
  }
  for (auto& t : posters) t.join();
  const std::uint64_t expected = answered.load();
  // Bounded: a stream that stops short of every frame ends the wait, and counts as missing frames below.
  const auto deliver_until = Clock::now() + 60s;
  while (readers.slowest_open() < expected && Clock::now() < deliver_until) std::this_thread::sleep_for(200us);
  const auto t1 = Clock::now();
  const double cpu1 = cpu_us(hub->pid);
  r.frames = expected;
  r.cut = readers.closed();
  const std::uint64_t slowest = readers.slowest_open();
  r.missed = (slowest < expected ? expected - slowest : 0) + failed.load();
  r.frames_per_s = static_cast<double>(expected) / std::chrono::duration<double>(t1 - t0).count();
  const auto delivered = static_cast<double>(expected) * static_cast<double>(overlays - static_cast<int>(r.cut));
  r.cpu_us = delivered > 0 ? (cpu1 - cpu0) / delivered : 0;
  const auto lat = readers.latencies_ms();
  r.p50 = percentile(lat, 0.50);
  r.p99 = percentile(lat, 0.99);
  r.ok = true;
  return r;
}

// Runs one case in a child process, in a network namespace of its own when `netns`; reads its one result line.
Result run_child(const std::string& server, int overlays, int reader_threads, double seconds, bool netns) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const std::vector<std::string> args = {"/proc/self/exe", "--one", server, std::to_string(overlays),
                                         std::to_string(reader_threads), std::to_string(seconds), netns ? "1" : "0"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (netns && (::unshare(CLONE_NEWNET) != 0 || !loopback_up())) _exit(3);
    ::dup2(out[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(4);
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    return {};
  }
  std::string text;
  const auto until = Clock::now() + 180s;
  char buf[512];
  while (Clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) == 0) continue;
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (Clock::now() >= until) ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  Result r;
  unsigned long long frames = 0, cut = 0, missed = 0;
  if (std::sscanf(text.c_str(), "RESULT %lf %lf %lf %lf %lf %llu %llu %llu", &r.frames_per_s, &r.p50, &r.p99,
                  &r.cpu_us, &r.load, &frames, &cut, &missed) == 8) {
    r.ok = true;
    r.frames = frames;
    r.cut = cut;
    r.missed = missed;
  }
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  rlimit rl{};
  ::getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &rl);

  if (argc == 7 && std::string(argv[1]) == "--one") {
    const Result r = run_one(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]), argv[6][0] == '1');
    if (!r.ok) return 1;
    std::printf("RESULT %.1f %.3f %.3f %.3f %.2f %llu %llu %llu\n", r.frames_per_s, r.p50, r.p99, r.cpu_us, r.load,
                static_cast<unsigned long long>(r.frames), static_cast<unsigned long long>(r.cut),
                static_cast<unsigned long long>(r.missed));
    return 0;
  }

  int runs = 3;
  double seconds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (a == "--seconds" && i + 1 < argc) seconds = std::max(0.5, std::atof(argv[++i]));
    if (a == "--quick") {
      runs = 1;
      seconds = 1;
    }
  }
  const bool netns = namespaces_work();
  std::printf("Saturated POST /fire, 4 posters (one connection per POST), %.1f s per run, %d runs per case; %s\n\n",
              seconds, runs,
              netns ? "each server with the load generator in a network namespace of its own; glowcast is the whole "
                      "program in browser mode"
                    : "no network namespaces here: glowcast is hub_test_server on the shared loopback");
  struct Case {
    const char* label;
    int overlays, reader_threads;
  };
  const std::vector<Case> cases = {
      {"100 overlays, 1 reader thread", 100, 1},
      {"100 overlays, 4 reader threads", 100, 4},
      {"500 overlays, 4 reader threads", 500, 4},
  };
  bool failed = false;
  struct Summary {
    const Case* c = nullptr;
    std::vector<double> g_fps, g_p50, g_p99, n_fps, n_p50, n_p99;
    std::uint64_t g_cut = 0, n_cut = 0;
    double load_min = 1e9, load_max = 0;
  };
  std::vector<Summary> summaries;
  std::printf("| case | run | load | glowcast frames/s | p50 ms | p99 ms | cut | Node frames/s | p50 ms | p99 ms | cut |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& c : cases) {
    Summary s;
    s.c = &c;
    for (int run = 1; run <= runs; ++run) {
      // Back to back: the two servers see the same machine.
      const Result g = run_child("glowcast", c.overlays, c.reader_threads, seconds, netns);
      const Result n = run_child("node", c.overlays, c.reader_threads, seconds, netns);
      if (!g.ok || !n.ok) {
        std::printf("| %s | %d | run failed (glowcast %s, Node %s) |\n", c.label, run, g.ok ? "ok" : "failed",
                    n.ok ? "ok" : "failed");
        failed = true;
        continue;
      }
      std::printf("| %s | %d | %.2f / %.2f | %.0f | %.2f | %.1f | %llu | %.0f | %.2f | %.1f | %llu |%s\n", c.label, run,
                  g.load, n.load, g.frames_per_s, g.p50, g.p99, static_cast<unsigned long long>(g.cut), n.frames_per_s,
                  n.p50, n.p99, static_cast<unsigned long long>(n.cut),
                  g.missed ? " an open glowcast stream MISSED frames" : "");
      std::fflush(stdout);
      if (g.missed || g.cut) failed = true;
      s.g_fps.push_back(g.frames_per_s);
      s.g_p50.push_back(g.p50);
      s.g_p99.push_back(g.p99);
      s.n_fps.push_back(n.frames_per_s);
      s.n_p50.push_back(n.p50);
      s.n_p99.push_back(n.p99);
      s.g_cut += g.cut;
      s.n_cut += n.cut;
      s.load_min = std::min({s.load_min, g.load, n.load});
      s.load_max = std::max({s.load_max, g.load, n.load});
    }
    summaries.push_back(std::move(s));
  }
  std::printf("\nMedians of the runs (p99: median and worst run):\n\n");
  std::printf("| case | load | glowcast frames/s | p50 ms | p99 ms | cut | Node frames/s | p50 ms | p99 ms | cut | "
              "frames/s vs Node |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& s : summaries) {
    if (s.g_fps.empty()) continue;
    const double ratio = median(s.g_fps) / std::max(1.0, median(s.n_fps));
    std::printf("| %s | %.1f-%.1f | %.0f | %.2f | %.1f (worst %.1f) | %llu | %.0f | %.2f | %.1f (worst %.1f) | %llu | "
                "%.0fx |\n",
                s.c->label, s.load_min, s.load_max, median(s.g_fps), median(s.g_p50), median(s.g_p99),
                *std::max_element(s.g_p99.begin(), s.g_p99.end()), static_cast<unsigned long long>(s.g_cut),
                median(s.n_fps), median(s.n_p50), median(s.n_p99), *std::max_element(s.n_p99.begin(), s.n_p99.end()),
                static_cast<unsigned long long>(s.n_cut), ratio);
  }
  if (failed) {
    std::printf("\nFAILED: a run did not finish, glowcast cut an overlay that was reading, or an open stream missed "
                "frames\n");
    return 1;
  }
  return 0;
}
