#pragma once
// What the bot keeps for everything that does not come from a chat line: the running prediction, the timed point
// drop, pending duels and the watch on the two control files (prediction-cmd.json, shoutout-cmd.json).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bot/bot_clock.hpp"

namespace gc::bot {

struct Bet {
  std::string user_key;
  std::string name;
  std::uint64_t outcome = 0;  // 0-based
  std::int64_t stake = 0;
};

struct LivePrediction {
  std::string question;
  std::vector<std::string> outcomes;
  std::vector<Bet> bets;
  bool open = false;
  bool locked = false;
};

struct Payout {
  std::string user_key;
  std::string name;
  std::int64_t amount = 0;
  bool operator==(const Payout&) const = default;
};

struct Settlement {
  std::vector<Payout> payouts;
  bool refunded = false;
};

// Proportional split of the whole pot among the bets on `winner`; every stake back when nobody bet on it.
[[nodiscard]] Settlement resolve_prediction(const std::vector<Bet>& bets, std::uint64_t winner);

struct ActiveDrop {
  std::string match_key;
  std::string shown_keyword;
  std::vector<std::string> claimers;
  Instant started;
  std::set<std::string> claimed_keys;
  std::int64_t amount = 0;
  std::uint64_t window = 0;
  std::uint32_t winners = 0;
};

struct DuelChallenge {
  std::string challenger;      // shown name
  std::string challenger_key;
  std::int64_t amount = 0;
  Instant created;
};

// One control file watched by its last-write time, checked at most once a second.
struct FileWatch {
  std::filesystem::path path;
  Instant last_check;
  std::optional<long long> taken_time;
};

struct ControlState {
  LivePrediction prediction;
  FileWatch command_file;
  std::filesystem::path state_file;
  FileWatch shoutout_file;
  std::optional<ActiveDrop> drop;
  Instant last_drop_start;
  std::map<std::string, DuelChallenge> duels;  // challenged viewer's key -> challenge
  std::uint64_t game_counter = 0;
};

// The prediction.json object and the prediction hub frame (keys in byte order).
[[nodiscard]] json::Value prediction_state_json(const LivePrediction& p, std::optional<std::uint64_t> winner);
[[nodiscard]] json::Value prediction_frame(const LivePrediction& p, const std::string& action,
                                           std::optional<std::uint64_t> winner);

// Dashboard command bodies.
// Errors: "Start the chat bot first (Chat tab) — it runs the prediction.", "pick the winning outcome before
// resolving", "a prediction needs at least 2 outcomes", "write prediction-cmd.json: <os>".
[[nodiscard]] Result<void> prediction_control(const std::filesystem::path& data_root, bool bot_running,
                                              const std::string& action, const std::optional<std::string>& question,
                                              const std::optional<std::vector<std::string>>& outcomes,
                                              std::optional<std::uint64_t> outcome, std::int64_t unix_ns);
[[nodiscard]] json::Value get_prediction(const std::filesystem::path& data_root);

}  // namespace gc::bot
