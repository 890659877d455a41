#pragma once
// Giveaways: the dashboard's four commands on imported/giveaway.json and the bot's watch on the same file.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/random.hpp"
#include "base/result.hpp"
#include "bot/bot_clock.hpp"

namespace gc::bot {

using PublishFrame = std::function<void(const json::Value& frame)>;

[[nodiscard]] json::Value get_giveaway(const std::filesystem::path& data_root);
// Error: "write giveaway.json: <os>" (no frame then).
[[nodiscard]] Result<void> set_giveaway(const std::filesystem::path& data_root, bool open, const std::string& keyword,
                                        const std::string& prize, const PublishFrame& publish);
// The winner among the non-blank entrants, drawn with `random`. Error: "no entrants yet".
[[nodiscard]] Result<std::string> giveaway_draw(const std::filesystem::path& data_root,
                                                const std::vector<std::string>& entrants, RandomSource& random,
                                                const PublishFrame& publish);
void giveaway_clear(const std::filesystem::path& data_root, const PublishFrame& publish);

// The bot's copy of giveaway.json.
struct GiveawayState {
  std::filesystem::path path;
  std::string keyword;
  std::string prize;
  bool open = false;
  std::optional<long long> file_time;
  Instant last_check;
};
// Re-reads the file; true when a new giveaway opened (closed before, or another keyword or prize).
bool reload_giveaway_state(GiveawayState& state);

}  // namespace gc::bot
