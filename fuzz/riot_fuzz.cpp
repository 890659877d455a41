// The Riot Client's lockfile, the local API's answers (session, entitlements, region, version) and the player-data
// service's rank answer, as the Valorant provider reads them. Pieces are separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "fuzz_input.hpp"
#include "games/riot_local_api.hpp"
#include "games/valorant_rank.hpp"

namespace {

std::optional<gc::json::Value> parsed(std::string_view text) {
  auto value = gc::json::json_from_text(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = gc::fuzz::input_parts(input, 6);
  (void)gc::games::parse_riot_lockfile(parts[0]);
  (void)gc::games::riot_region_to_shard(parts[0]);
  const auto session = parsed(parts[1]);
  const auto entitlements = parsed(parts[2]);
  if (session && entitlements) {
    (void)gc::games::riot_session_from_answers(*session, *entitlements, parsed(parts[3]), parsed(parts[4]),
                                               std::nullopt);
    (void)gc::games::riot_session_from_answers(*session, *entitlements, std::nullopt, std::nullopt,
                                               std::string(parts[0].substr(0, 8)));
  }
  if (auto mmr = parsed(parts[5])) {
    if (auto snapshot = gc::games::rank_snapshot_from_mmr(*mmr, "Player", "TAG", 1'700'000'000'000))
      (void)gc::games::sanitize_rank_snapshot(&*snapshot);
    (void)gc::games::sanitize_rank_snapshot(&*mmr);
  }
  return 0;
}
