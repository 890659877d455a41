/*
 * Turns the player-data answer for one player into a flat snapshot for the overlay, and rebuilds
 * such a snapshot from an earlier one. A live check goes from the lockfile to a session, from the
 * session to a shard host and its tokens, and from the answer to the snapshot; the first step that
 * fails ends it with an error text. Field lookups go through helpers that accept a null or wrongly
 * shaped node and report nothing found, so the same value can be sought in several places in order
 * of preference. The functions share no mutable state.
 */
#include "games/valorant_rank.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "base/percent_encoding.hpp"
#include "base/unicode.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/form_encoding.hpp"

namespace gc::games {
namespace {

// Base64 of {"platformType":"PC","platformOS":"Windows","platformOSVersion":"10.0.19045.1.256.64bit",
// "platformChipset":"Unknown"}.
constexpr std::string_view kClientPlatform =
    "eyJwbGF0Zm9ybVR5cGUiOiJQQyIsInBsYXRmb3JtT1MiOiJXaW5kb3dzIiwicGxhdGZvcm1PU1ZlcnNpb24iOiIxMC4wLjE5MDQ1LjEuMjU2LjY0Yml0"
    "IiwicGxhdGZvcm1DaGlwc2V0IjoiVW5rbm93biJ9";

// The pointer refers into the document passed in, so that document must outlive it. A null or
// non-object input gives null, which lets calls be nested without checks between them. A key
// holding JSON null counts as present.
const json::Value* member(const json::Value* value, std::string_view key) {
  if (!value || !value->is_object()) return nullptr;
  auto it = value->find(std::string(key));
  return it == value->end() ? nullptr : &*it;
}

const json::Value* first_member(const json::Value* value, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (const auto* m = member(value, key)) return m;
  return nullptr;
}

std::optional<std::int64_t> integer_in(const json::Value* value, std::initializer_list<std::string_view> keys) {
  return value ? first_integer_field(*value, keys) : std::nullopt;
}

// Takes an optional sign and then digits alone: "+12" gives 12, while "", "-" and "1.5" give
// nothing.
std::optional<std::int64_t> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range holds the smallest value too.
  std::int64_t value = 0;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Checks before multiplying, since signed overflow is undefined. The division truncates toward
    // zero: with -922337203685477580 gathered so far, a next digit 8 passes and lands exactly on
    // the minimum, while 9 moves the bound to -922337203685477579 and is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so "9223372036854775808" without a minus is refused
    // instead of overflowing in the negation.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

// The season entry of the competitive entry's seasonal container, when one can be chosen.
const json::Value* season_entry(const json::Value* competitive) {
  const json::Value* container = first_member(
      competitive, {"SeasonalInfoBySeasonID", "seasonalInfoBySeasonID", "SeasonalInfoBySeasonId", "seasonal", "Seasonal"});
  if (!container) return nullptr;
  // The container may itself be the season record, which shows when it holds a rating or tier
  // directly. This has to be tested before the one-member rule, or a record with a single field
  // would be taken for a map of seasons.
  if (first_integer_field(*container, {"RankedRating", "rankedRating", "rr", "RR", "CompetitiveTier"})) return container;
  // A lone season is taken even without a measurement time, as there is nothing to compare it
  // with.
  if (container->is_object() && container->size() == 1) return &container->begin().value();
  if (!container->is_object() && !container->is_array()) return nullptr;
  const json::Value* best = nullptr;
  std::int64_t best_time = 0;
  for (const auto& entry : *container) {  // objects: members in ascending name order
    const auto time = first_integer_field(entry, {"LastMeasurementTime", "lastMeasurementTime"});
    if (!time) continue;
    // The first timed entry is accepted whatever its time, and on a tie the later one wins: times
    // 100, 300, 300 choose the third. If no entry has a time, the result is null and the caller
    // falls back to other places.
    if (!best || *time >= best_time) {
      best = &entry;
      best_time = *time;
    }
  }
  return best;
}

bool is_integer_number(const json::Value& v) { return v.is_number_integer(); }

std::optional<std::int64_t> integer_number(const json::Value& v) {
  // Unsigned values come first because is_number_integer() is true for them too, and reading one
  // above the signed maximum as int64 would wrap to a negative number.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

http::Client make_riot_remote_client() {
  http::ClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(6000);
  options.total_timeout = std::chrono::milliseconds(6000);
  // With no redirect followed, the request carrying the session's tokens goes no further than the
  // host it was built for.
  options.max_redirects = 0;
  options.max_body_bytes = 4 << 20;
  return http::Client(std::move(options));
}

// Key order is priority. A key with an unusable value does not end the search: for
// {"RankedRating": 41.5, "rr": " 41 "} the fraction is passed over and the trimmed string gives
// 41.
std::optional<std::int64_t> first_integer_field(const json::Value& value, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    const json::Value* m = member(&value, key);
    if (!m) continue;
    if (is_integer_number(*m)) {
      if (auto n = integer_number(*m)) return n;
    } else if (m->is_string()) {
      if (auto n = parse_decimal(unicode::trim_white_space(m->get_ref<const std::string&>()))) return n;
    }
  }
  return std::nullopt;
}

const json::Value* find_competitive_queue(const json::Value& root) {
  for (auto outer : {"QueueSkills", "queueSkills"})
    for (auto inner : {"competitive", "Competitive"})
      if (const auto* entry = member(member(&root, outer), inner)) return entry;
  return nullptr;
}

bool rank_rates_past_100(std::string_view rank) { return rank.starts_with("Immortal") || rank.starts_with("Radiant"); }

std::string valorant_rank_text(std::int64_t tier, std::int64_t rr) {
  static constexpr std::array<std::string_view, 8> kTiers = {"Iron",    "Bronze",    "Silver",   "Gold",
                                                             "Platinum", "Diamond", "Ascendant", "Immortal"};
  if (tier >= 27) return "Radiant " + std::to_string(rr);
  const std::int64_t t = std::clamp<std::int64_t>(tier, 0, 27);
  if (t <= 2) return "Unrated";
  // Tiers run in threes from 3: tier 14 gives (14 - 3) / 3 = 3, Gold, and 11 % 3 + 1 = 3, so "Gold
  // 3". Tier 26, the highest to get here, gives index 7, the last name in the table.
  const auto index = static_cast<std::size_t>((t - 3) / 3);
  return std::string(kTiers[index]) + " " + std::to_string((t - 3) % 3 + 1);
}

// Rating and tier are each sought in the competitive entry, its season, the latest update and then
// the root, so the two may come from different places. A missing rating is an error; a missing
// tier becomes 0, "Unrated", and keeps the 100 limit on the rating.
Result<json::Value> rank_snapshot_from_mmr(const json::Value& root, const std::string& player, const std::string& tag,
                                           std::int64_t now_ms) {
  const json::Value* competitive = find_competitive_queue(root);
  const json::Value* season = competitive ? season_entry(competitive) : nullptr;
  const json::Value* latest = first_member(&root, {"LatestCompetitiveUpdate", "latestCompetitiveUpdate"});

  auto rr = integer_in(competitive, {"TierProgress", "tierProgress", "RankedRating", "rankedRating", "rr", "RR"});
  if (!rr) rr = integer_in(season, {"RankedRating", "rankedRating", "rr", "RR"});
  if (!rr) rr = integer_in(latest, {"RankedRatingAfterUpdate", "rankedRatingAfterUpdate"});
  if (!rr) rr = integer_in(&root, {"RankedRating", "rankedRating", "rr", "RR"});
  if (!rr) return fail("Riot MMR response did not include current competitive RR");

  auto tier = integer_in(competitive, {"CompetitiveTier", "competitiveTier", "Tier", "tier"});
  if (!tier) tier = integer_in(season, {"CompetitiveTier", "competitiveTier", "Tier", "tier"});
  if (!tier) tier = integer_in(latest, {"TierAfterUpdate", "tierAfterUpdate"});
  if (!tier) tier = integer_in(&root, {"CompetitiveTier", "competitiveTier"});
  // Immortal and Radiant have no divisions above them to reach: their rating keeps counting past 100.
  if (*rr < 0 || (*rr > 100 && tier.value_or(0) < kImmortalTier))
    return fail("Riot MMR returned an out-of-range competitive RR");

  std::optional<std::int64_t> delta =
      integer_in(latest, {"RankedRatingEarned", "rankedRatingEarned", "RankedRatingChangeToLastUpdate", "rrDelta"});
  if (!delta) delta = integer_in(&root, {"RankedRatingEarned", "rankedRatingEarned", "rrDelta"});
  const std::int64_t change = std::clamp<std::int64_t>(delta.value_or(0), -100, 100);
  // A zero change is a draw when the answer has a latest-update member, and idle when there is
  // none to report on.
  const char* result = change > 0 ? "WIN" : change < 0 ? "LOSS" : latest ? "DRAW" : "IDLE";

  json::Value snapshot = json::Value::object();
  snapshot["t"] = "valorant_rr";
  snapshot["player"] = player;
  snapshot["tag"] = tag;
  snapshot["rank"] = valorant_rank_text(tier.value_or(0), *rr);
  snapshot["rr"] = *rr;
  snapshot["rrDelta"] = change;
  snapshot["result"] = result;
  snapshot["status"] = "live";
  snapshot["provider"] = "glowcast";
  snapshot["providerStatus"] = "live";
  snapshot["source"] = kValorantSource;
  snapshot["updatedAt"] = now_ms;
  snapshot["checkedAt"] = now_ms;
  snapshot["note"] = kValorantLiveNote;
  return snapshot;
}

Result<json::Value> fetch_valorant_mmr(RiotLocalClient& local, const http::Client& remote,
                                       const std::optional<std::string>& shard_override,
                                       const std::filesystem::path& lockfile_path, const Clock& clock) {
  const RiotLockfile lockfile = GC_TRY(read_riot_lockfile(lockfile_path));
  const RiotLocalSession session = GC_TRY(read_riot_session(local, lockfile, shard_override));

  std::string host = http::endpoints().riot_player_data;
  // 7 is the length of "{shard}". An endpoint without the placeholder is used as it stands.
  if (auto at = host.find("{shard}"); at != std::string::npos) host.replace(at, 7, session.shard);
  auto request = http::Request::get(host + "/mmr/v1/players/" + percent_encode(session.player_id));
  request.with_header("Authorization", "Bearer " + session.access_token)
      .with_header("X-Riot-Entitlements-JWT", session.entitlement_token)
      .with_header("X-Riot-ClientPlatform", std::string(kClientPlatform))
      .with_header("Accept", "application/json");
  if (session.client_version && !session.client_version->empty())
    request.with_header("X-Riot-ClientVersion", *session.client_version);
  auto answer = remote.send(request);
  const std::string on_shard = " (shard " + session.shard + ")";
  if (!answer) return fail("Riot MMR request failed: " + answer.error().message + on_shard);
  auto root = json::json_from_text(answer->body);
  if (!root) return fail("Riot MMR returned invalid JSON: " + root.error().message);
  json::Value snapshot = GC_TRY(
      rank_snapshot_from_mmr(*root, session.player_name, session.tag, std::max<std::int64_t>(clock.unix_ms(), 0)));
  snapshot["shard"] = session.shard;
  snapshot["note"] = std::string(kValorantLiveNote) + on_shard;
  return snapshot;
}

// Starts from defaults and overwrites a field when the earlier value has the right type and range,
// so a damaged record still gives a usable one. Keys not handled here, such as note and source,
// are dropped; status and checkedAt have no default and stay absent unless valid.
json::Value sanitize_rank_snapshot(const json::Value* earlier) {
  json::Value out = json::Value::object();
  out["t"] = "valorant_rr";
  out["player"] = "";
  out["tag"] = "";
  out["rank"] = "Unrated";
  out["rr"] = 0;
  out["rrDelta"] = 0;
  out["result"] = "IDLE";
  out["updatedAt"] = 0;
  if (!earlier || !earlier->is_object()) return out;
  auto text = [&](const char* key, std::size_t limit) {
    if (const auto* m = member(earlier, key); m && m->is_string())
      out[key] = clean_display_text(m->get_ref<const std::string&>(), limit);
  };
  text("player", 32);
  text("tag", 16);
  // The rank must be copied before the rating is checked, because the check reads out["rank"]: a
  // rating of 130 is kept beside "Immortal 2" but becomes 0 beside "Gold 2".
  text("rank", 48);
  if (const auto* m = member(earlier, "rr"); m && is_integer_number(*m))
    if (auto n = integer_number(*m); n && *n >= 0 && (*n <= 100 || rank_rates_past_100(out["rank"].get_ref<const std::string&>())))
      out["rr"] = *n;
  // An excessive change is clamped, not dropped as an excessive rating is: -140 becomes -100.
  if (const auto* m = member(earlier, "rrDelta"); m && is_integer_number(*m))
    if (auto n = integer_number(*m)) out["rrDelta"] = std::clamp<std::int64_t>(*n, -100, 100);
  // A word outside the list is ignored, leaving the default or no key at all. The comparison is
  // case-sensitive.
  auto word = [&](const char* key, std::initializer_list<std::string_view> allowed) {
    const auto* m = member(earlier, key);
    if (!m || !m->is_string()) return;
    for (auto a : allowed)
      if (m->get_ref<const std::string&>() == a) out[key] = std::string(a);
  };
  word("result", {"WIN", "LOSS", "DRAW", "IDLE", "PLAYING"});
  word("status", {"live", "error", "offline", "updating"});
  for (const char* key : {"updatedAt", "checkedAt"})
    if (const auto* m = member(earlier, key); m && is_integer_number(*m))
      if (auto n = integer_number(*m); n && *n >= 0) out[key] = *n;
  return out;
}

}  // namespace gc::games
