// The answers of Discord's webhook (the refusal and its field errors, read into the streamer's error text) and of
// the minigame's leaderboard service (the board's top entry, the new-record alert), fetched by the program's own
// clients from a loopback stand-in that answers the input (the first byte picks the status).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "automation/discord.hpp"
#include "base/json.hpp"
#include "fuzz_answers.hpp"
#include "fuzz_files.hpp"
#include "games/minigame_leaderboard.hpp"
#include "server/frame_sink.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = gc::fuzz::answer_from_input(data, size, 1, [](gc::http::Endpoints& e, const std::string& origin) {
    e.minigame_leaderboard = origin;
  });
  if (!answer) return 0;
  const std::string_view body = *answer;

  // The webhook's token never reaches the error text.
  static const std::string webhook = gc::fuzz::fuzz_answers_origin() + "/api/webhooks/1234/Tok3nSecret";
  gc::http::RetryPolicy retry;
  retry.sleep = [](std::chrono::milliseconds) {};
  auto posted = gc::automation::post_discord_webhook_waiting(webhook, gc::json::Value{{"content", "live"}}, retry);
  if (!posted && posted.error().message.find("Tok3nSecret") != std::string::npos) __builtin_trap();

  static gc::server::CollectingFrameSink frames;
  static gc::games::LeaderboardWatch watch;
  static const gc::games::LeaderboardSeams seams = [] {
    auto s = gc::games::real_leaderboard_seams(gc::fuzz::fuzz_data_root());
    s.login = [] { return std::optional<std::string>("Streamer_One"); };
    s.frames = &frames;
    return s;
  }();
  const gc::ManualClock clock(1'700'000'000'000);
  if (gc::games::leaderboard_cycle(gc::fuzz::fuzz_data_root(), watch, seams, clock) < std::chrono::seconds(20))
    __builtin_trap();
  for (const std::string& frame : frames.frames())
    if (!gc::json::json_from_text(frame)) __builtin_trap();
  frames.clear();

  if (auto value = gc::json::json_from_text(body))
    if (auto top = gc::games::leaderboard_top(*value)) {
      if (top->name.empty()) __builtin_trap();
      if (!gc::json::json_from_text(gc::games::highscore_frame(*top))) __builtin_trap();
    }
  const std::string key = gc::games::leaderboard_channel_key(body);
  if (key.size() > 32) __builtin_trap();
  return 0;
}
