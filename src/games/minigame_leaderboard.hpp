#pragma once
// The pixelcatapult leaderboard poller: every 20 s it asks the minigame's leaderboard service for the signed-in
// channel's board and, when a new record reaches the top, shows a new-high-score alert preview on the overlays.
// The first answer after start-up only seeds its memory. imported/pixelcatapult-alert.json {"enabled": false}
// switches it off. The service's base address is the endpoint `minigame_leaderboard`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/http/http_client.hpp"
#include "server/frame_sink.hpp"

namespace gc::games {

struct LeaderboardTop {
  std::string name;
  std::int64_t dist = 0;
  bool operator==(const LeaderboardTop&) const = default;
};

// Lower-cased, only a-z 0-9 _ -, at most 32 characters.
[[nodiscard]] std::string leaderboard_channel_key(std::string_view login);
// The first entry of `top` when it has a non-empty name; `dist` 0 unless a signed 64-bit integer.
[[nodiscard]] std::optional<LeaderboardTop> leaderboard_top(const json::Value& answer);
// The compact alertPreview frame for a new record.
[[nodiscard]] std::string highscore_frame(const LeaderboardTop& top);

// The poller's memory between cycles and its decision.
class LeaderboardWatch {
 public:
  // One answer that parsed: whether it alerts (never the first), and the memory moves on.
  [[nodiscard]] std::optional<LeaderboardTop> observe(const std::optional<LeaderboardTop>& top);

 private:
  bool seeded_ = false;
  std::optional<LeaderboardTop> last_top_;
};

struct LeaderboardSeams {
  // The signed-in channel's login; nothing when signed out.
  std::function<std::optional<std::string>()> login;
  // The board's JSON for a channel key, or an error (transport, status, not JSON).
  std::function<http::HttpResult<json::Value>(const std::string& channel_key)> fetch;
  server::FrameSink* frames = nullptr;
};

// One cycle after its sleep: the switch, the login, the request, the decision. Answers the sleep before the next
// cycle: 20 s, or longer when the service answered 429 or 503 asking for a longer wait.
std::chrono::milliseconds leaderboard_cycle(const std::filesystem::path& data_root, LeaderboardWatch& watch,
                                            const LeaderboardSeams& seams, const Clock& clock = system_clock());

// The real seams: the login of the Twitch sign-in in the data root (asked of Twitch once per token), the service at
// endpoints().minigame_leaderboard with an 8 s limit, the process hub.
[[nodiscard]] LeaderboardSeams real_leaderboard_seams(const std::filesystem::path& data_root);

// The thread body: 20 s sleeps and cycles, for as long as the process runs.
[[noreturn]] void leaderboard_poller(const std::filesystem::path& data_root);
// Starts it as an unnamed supervised thread.
[[nodiscard]] Result<void> start_leaderboard(const std::filesystem::path& data_root);

}  // namespace gc::games
