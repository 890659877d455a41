#pragma once
// The Valorant provider: one thread, `valorant-provider`, started at start-up, that checks the streamer's rank
// through the local Riot Client every 30 s (15 s after a failure), writes imported/valorant-provider-status.json,
// emits the dashboard event `valorant-provider` and merges the result into the overlay configuration
// "valorant-rr". imported/valorant-provider.json pauses it (`enabled` false), names a shard (`region`) and, where
// the Riot Client does not keep its lockfile in the usual place, the lockfile's path (`lockfile`).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "games/games_state.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "server/frame_sink.hpp"

namespace gc::games {

struct ValorantProviderSettings {
  bool enabled = true;
  std::optional<std::string> shard;  // a recognised `region`
  std::filesystem::path lockfile;    // `lockfile`, else default_riot_lockfile_path()
};

// Read directly (no backup fallback): anything unreadable is enabled, no shard, the default lockfile.
[[nodiscard]] ValorantProviderSettings read_valorant_provider_settings(const std::filesystem::path& data_root);

// One rank check: a ValorantRankSnapshot or the error text.
using ValorantCheck = std::function<Result<json::Value>(const ValorantProviderSettings& settings)>;

struct ValorantProviderFlags {
  app::Flag stop;
  app::Flag refresh;
  app::RunningFlag running;
};

// The thread body: rounds until the stop flag is set, timed and waited on `clock` (its wall clock stamps the files;
// tests give a simulated one). A second loop on the same running flag returns at once. Its frames go to `frames`.
void valorant_provider_loop(const std::filesystem::path& data_root, ValorantProviderFlags flags, const ValorantCheck& check,
                            const Clock& clock = system_clock(),
                            server::FrameSink& frames = server::process_frame_sink());

// Waits at most `ms`, leaving as soon as the stop or refresh flag is set: on the system clock asleep on the flags, on
// any other (a test's) in steps of at most 250 ms.
void wait_for_valorant_tick(const app::Flag& stop, const app::Flag& refresh, std::int64_t ms, const Clock& clock);

// Status file, dashboard event, and (unless paused) the overlay configuration merge and its frame.
void write_valorant_provider_status(const std::filesystem::path& data_root, const json::Value& snapshot,
                                    const Clock& wall = system_clock(),
                                    server::FrameSink& frames = server::process_frame_sink());

// Starts the thread with the real Riot Client check. Nothing is reported when no thread can be made.
void start_valorant_provider(GamesState& state);

// Commands.
[[nodiscard]] json::Value valorant_provider_status(const std::filesystem::path& data_root);
// Stores `enabled` (other keys kept) and asks the loop to look at once.
[[nodiscard]] Result<void> valorant_provider_set_enabled(const std::filesystem::path& data_root, app::Flag refresh,
                                                         bool enabled, const Clock& wall = system_clock());

}  // namespace gc::games
