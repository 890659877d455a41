#pragma once
// One Valorant rank check: the Riot Client's session, then the player's competitive standing from Riot's
// player-data host of the player's shard, read out of an answer whose shape varies (ValorantRankSnapshot).
//
// ValorantRankSnapshot is a JSON object: t "valorant_rr", player, tag, rank, rr (0..100), rrDelta (-100..100),
// result, status, provider, providerStatus, source, note, updatedAt and checkedAt (Unix ms).

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "games/riot_local_api.hpp"
#include "platform/http/http_client.hpp"

namespace gc::games {

inline constexpr std::string_view kValorantSource = "Glowcast - local Riot Client";
inline constexpr std::string_view kValorantLiveNote = "Last competitive update from Riot Client";

// The provider's client for the player-data host: normal verification, 6 s per request, no redirect.
[[nodiscard]] http::Client make_riot_remote_client();

[[nodiscard]] Result<json::Value> fetch_valorant_mmr(RiotLocalClient& local, const http::Client& remote,
                                                     const std::optional<std::string>& shard_override,
                                                     const std::filesystem::path& lockfile_path,
                                                     const Clock& clock = system_clock());

// The snapshot of a check from the player-data answer (the parts after the request).
[[nodiscard]] Result<json::Value> rank_snapshot_from_mmr(const json::Value& root, const std::string& player,
                                                         const std::string& tag, std::int64_t now_ms);

// Immortal 1: from here on the rating is not capped at 100.
inline constexpr std::int64_t kImmortalTier = 24;
// Whether a rank text is Immortal or Radiant, whose rating runs past 100.
[[nodiscard]] bool rank_rates_past_100(std::string_view rank);

// The "Iron 2" .. "Radiant 88" text of a tier number as Riot reports it.
[[nodiscard]] std::string valorant_rank_text(std::int64_t tier, std::int64_t rr);

// A clean record rebuilt from an earlier one (or the defaults). `rr` is kept from 0 to 100, or any amount from 0 for
// an Immortal or Radiant rank.
[[nodiscard]] json::Value sanitize_rank_snapshot(const json::Value* earlier);

[[nodiscard]] const json::Value* find_competitive_queue(const json::Value& root);
[[nodiscard]] std::optional<std::int64_t> first_integer_field(const json::Value& value,
                                                              std::initializer_list<std::string_view> keys);

}  // namespace gc::games
