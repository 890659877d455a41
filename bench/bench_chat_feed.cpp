// Load driver: chat lines per second that one Twitch feed parses and posts, end to end. The Twitch IRC fake floods
// PRIVMSG lines over a loopback WebSocket as fast as the feed reads them; the feed parses each line and publishes it
// to the process hub, served by this process (as the program's own feeds do); the figure counts lines until the hub
// has broadcast every one. Two more figures: the line parser alone, and the publishing alone (the hub's share).
//
// Run: build/bench/bench_chat_feed [lines]   (the hub's per-frame stdout line goes to /dev/null)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "in_process_hub.hpp"
#include "commands/app_state.hpp"
#include "base/json.hpp"
#include "chat/feed_payloads.hpp"
#include "chat/twitch_chat.hpp"
#include "chat/twitch_irc_line.hpp"
#include "peers/peer_process.hpp"
#include "platform/http/endpoints.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using gc::bench::hub_broadcasts;

void parser_alone() {
  const std::string line =
      "@badge-info=subscriber/8;badges=moderator/1,subscriber/6;color=#1E90FF;display-name=Viewer;emotes=;"
      "first-msg=0;flags=;id=00000000-0000-0000-0000-000000000000;mod=1;room-id=1;subscriber=1;"
      "tmi-sent-ts=1700000000000;turbo=0;user-id=2;user-type=mod :viewer!viewer@viewer.tmi.twitch.tv PRIVMSG #chan "
      ":message number 1 with a few words in it";
  const int rounds = 2'000'000;
  std::size_t sink = 0;
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    auto parsed = gc::chat::parse_twitch_privmsg(line);
    sink += parsed ? parsed->text.size() + parsed->badge_count : 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fprintf(stderr, "parse_twitch_privmsg: %.0f lines/s (%.0f MB/s) [%zu]\n", rounds / seconds,
               rounds * static_cast<double>(line.size()) / seconds / 1e6, sink);
}

// The hub's own share: chat lines published one after another, without a feed.
void posts_alone() {
  const int rounds = 5'000;
  gc::chat::ChatLine line{"Viewer", "#1E90FF", "message number 1 with a few words in it", {"moderator"}, false, "id-1", {}, {}};
  const std::uint64_t before = hub_broadcasts();
  const auto start = Clock::now();
  auto& hub = gc::server::process_frame_sink();
  for (int i = 0; i < rounds; ++i) gc::chat::post_chat_message(gc::chat::ChatPlatform::Twitch, hub, line);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fprintf(stderr, "post_chat_message alone: %.0f posts/s (%.1f us per post, %llu broadcast)\n", rounds / seconds,
               seconds * 1e6 / rounds, static_cast<unsigned long long>(hub_broadcasts() - before));
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 20'000;
  parser_alone();

  auto served = gc::bench::InProcessHub::start("gc-bench-chat");
  if (!served) return 1;
  posts_alone();

  auto irc = gc::peers::PeerProcess::start("twitch_chat_peer.mjs", {"--script", "{}"});
  if (!irc) {
    std::fprintf(stderr, "fake: %s\n", irc.error().message.c_str());
    return 1;
  }
  gc::http::Endpoints endpoints = gc::http::endpoints();
  endpoints.twitch_chat = (*irc)->origin("ws");
  gc::http::set_endpoints(endpoints);

  gc::app::Flag stop;
  std::thread feed([&] {
    (void)gc::chat::run_twitch_chat("benchchannel", gc::server::process_frame_sink(), stop,
                                    [](const gc::chat::ChatStatus&) {});
  });
  if (!(*irc)->wait_for("joined", 30s)) {
    std::fprintf(stderr, "the feed did not join\n");
    return 1;
  }
  const std::uint64_t before = hub_broadcasts();
  const auto start = Clock::now();
  (*irc)->send_line(R"({"flood":{"count":)" + std::to_string(lines) + R"(,"batch":50}})");
  while (hub_broadcasts() < before + static_cast<std::uint64_t>(lines)) {
    if (Clock::now() - start > 300s) {
      std::fprintf(stderr, "only %llu of %d lines reached the hub\n",
                   static_cast<unsigned long long>(hub_broadcasts() - before), lines);
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fprintf(stderr, "twitch feed -> hub: %d lines in %.2f s = %.0f lines/s (%.1f us per line)\n", lines, seconds,
               (hub_broadcasts() - before) / seconds, seconds * 1e6 / lines);
  stop.store(true);
  feed.join();
  return 0;
}
