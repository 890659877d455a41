// How late YouTube chat lines reach the hub (what the chat overlay shows) with an API key at the quota's pace: from
// the moment a viewer's line is in the chat to the moment the hub has broadcast it. The Data API fake of tests/peers
// (youtube_peer.mjs) holds the chat; the key feed publishes to the hub of this process.
//   - over the message stream: measured on the wall clock, one line at a time;
//   - over the polled list (the stream refused), and over a stream the server ends after every answer: the feed's
//     clock and its 100 ms wait steps are injected, so hours of the quota's pace (a page every 14.4 s when the
//     day's 10,000 units must last 8 hours) run in seconds; a line is said at a random instant and is late by the
//     virtual time until the page that carries it has been posted.
//
// Run: build/bench/bench_youtube_chat_delay [lines]   (default 300; the hub's per-frame stdout line goes to /dev/null)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "in_process_hub.hpp"
#include "base/json.hpp"
#include "chat/youtube_chat.hpp"
#include "peers/peer_process.hpp"
#include "platform/http/endpoints.hpp"
#include "server/frame_sink.hpp"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using gc::bench::hub_broadcasts;
using gc::json::Value;

// A clock that moves only when the feed waits.
class VirtualClock final : public gc::Clock {
 public:
  explicit VirtualClock(std::int64_t unix_ms) : now_(unix_ms) {}
  [[nodiscard]] std::int64_t unix_ms() const override { return now_.load(); }
  void advance(std::int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> now_;
};

Value line(int n) {
  const std::string id = "m" + std::to_string(n);
  return {{"kind", "youtube#liveChatMessage"},
          {"id", id},
          {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "line " + std::to_string(n)}}},
          {"authorDetails", {{"channelId", "UCviewer"}, {"displayName", "Viewer"}}}};
}

std::string say(int n) { return gc::json::write_json_compact(Value{{"say", Value::array({line(n)})}}); }

struct Figures {
  std::vector<double> ms;
  void print(const char* what) {
    if (ms.empty()) {
      std::fprintf(stderr, "| %s | no line arrived |\n", what);
      return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    std::fprintf(stderr, "| %s | %zu | %.1f | %.1f | %.1f | %.1f |\n", what, ms.size(), at(0.5), at(0.95), ms.back(), mean);
  }
};

std::unique_ptr<gc::peers::PeerProcess> start_api(const Value& script) {
  auto api = gc::peers::PeerProcess::start("youtube_peer.mjs", {"--script", gc::json::write_json_compact(script)});
  if (!api) {
    std::fprintf(stderr, "fake: %s\n", api.error().message.c_str());
    std::exit(1);
  }
  gc::http::Endpoints endpoints = gc::http::endpoints();
  endpoints.google_apis = (*api)->origin("http");
  gc::http::set_endpoints(endpoints);
  return std::move(*api);
}

// Lines said one at a time on the wall clock while the stream stays open.
Figures streamed(gc::server::FrameSink& hub, int lines) {
  auto api = start_api(Value::object());
  gc::app::Flag stop;
  std::thread feed([&] {
    (void)gc::chat::run_youtube_chat("dQw4w9WgXcQ", std::string("bench-stream"), hub, stop, [](const gc::chat::ChatStatus&) {});
  });
  Figures f;
  if (api->wait_for("streaming", 30s)) {
    std::mt19937 random(1);
    for (int n = 0; n < lines; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
      const std::uint64_t before = hub_broadcasts();
      const auto said = Steady::now();
      api->send_line(say(n));
      while (hub_broadcasts() == before && Steady::now() - said < 10s) std::this_thread::sleep_for(50us);
      if (hub_broadcasts() == before) break;
      f.ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - said).count());
    }
  }
  stop.store(true);
  feed.join();
  return f;
}

// Lines said at random instants of the injected clock, a line every 20 s on average.
Figures paced(gc::server::FrameSink& hub, const Value& script, const std::string& key, int lines) {
  auto api = start_api(script);
  VirtualClock clock(1'768'478'400'000);  // 20 hours before midnight Pacific: the 8-hour pace holds
  std::mt19937 random(2);
  std::vector<std::int64_t> said_at;
  std::int64_t t = clock.unix_ms() + 60'000;
  for (int n = 0; n < lines; ++n) said_at.push_back(t += 1 + random() % 40'000);
  const std::uint64_t base = hub_broadcasts();
  std::size_t next = 0, arrived = 0;
  Figures f;
  gc::app::Flag stop;
  gc::chat::FeedSeams seams;
  seams.clock = &clock;
  seams.sleep = [&](std::chrono::milliseconds step) {
    // Posts are made between waits, so whatever reached the hub since the last step reached it at this instant.
    for (const std::uint64_t now = hub_broadcasts() - base; arrived < now && arrived < said_at.size(); ++arrived)
      f.ms.push_back(static_cast<double>(clock.unix_ms() - said_at[arrived]));
    if (arrived >= said_at.size()) stop.store(true);
    clock.advance(step.count());
    for (; next < said_at.size() && said_at[next] <= clock.unix_ms(); ++next) {
      api->send_line(say(static_cast<int>(next)));
      (void)api->wait_for("done", 10s);
    }
  };
  const auto start = Steady::now();
  std::thread feed([&] { (void)gc::chat::run_youtube_chat("dQw4w9WgXcQ", key, hub, stop, [](const gc::chat::ChatStatus&) {}, seams); });
  while (!stop.load() && Steady::now() - start < 300s) std::this_thread::sleep_for(10ms);
  stop.store(true);
  feed.join();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 300;
  auto served = gc::bench::InProcessHub::start("gc-bench-youtube");
  if (!served) return 1;
  gc::server::FrameSink& hub = gc::server::process_frame_sink();

  const Value refused = {{"status", 404},
                         {"json", {{"error", {{"code", 404}, {"message", "Not Found"},
                                              {"errors", {{{"domain", "global"}, {"reason", "notFound"}}}}}}}}};
  std::fprintf(stderr, "| YouTube chat line to the hub | lines | median ms | 95th ms | max ms | mean ms |\n|---|---|---|---|---|---|\n");
  streamed(hub, lines).print("message stream, held open (wall clock)");
  paced(hub, {{"stream", refused}}, "bench-list", lines).print("polled list at the quota's pace (injected clock)");
  paced(hub, {{"stream_ends_after", 1}}, "bench-reopen", lines)
      .print("stream ended by the server after every answer (injected clock)");
  return 0;
}
