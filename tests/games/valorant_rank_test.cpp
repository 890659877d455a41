// Reading the competitive standing out of the player-data answer, the tier names, the clean record, and one whole
// check against stand-ins of the Riot Client and the player-data host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "games/valorant_rank.hpp"
#include "peers/scripted_peer.hpp"
#include "peers/test_pki.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::games {
namespace {

using json::Value;

// The rows fix which place in the answer wins. A rating directly in the competitive entry beats
// one in its seasonal part, so 77 is expected and not 12. The root is used when the deeper places
// have none. Member names are matched in several spellings, such as QueueSkills and queueSkills.
TEST(ValorantMmr, rating_tier_and_change_come_from_the_first_source_that_has_them) {
  struct Case {
    const char* label;
    const char* answer;
    // Null means the row must succeed. Otherwise this is the exact error message, and the four
    // fields below keep their defaults and are not read.
    const char* error;
    const char* rank = "";
    int rr = 0;
    int delta = 0;
    // Follows the sign of the change when the answer holds an update: above zero WIN, below zero
    // LOSS, zero DRAW. Without an update the rows expect IDLE.
    const char* result = "";
  };
  // Seasons are ranked by time first: s2 with 200 beats s1 with 100, giving 20 points and tier 9,
  // Silver 1. A time written as "100" equals the number 100, so the tie goes to "b", which sorts
  // after "a". Ratings must lie from 0 to 100 until Immortal, so 101 is an error with tier 23 or
  // with no tier, while 350 passes with tier 25. A change is clamped instead of refused: 250
  // becomes 100.
  const std::vector<Case> cases = {
      {"latest update only",
       R"({"LatestCompetitiveUpdate":{"RankedRatingAfterUpdate":42,"TierAfterUpdate":15,"RankedRatingEarned":-18}})",
       nullptr, "Platinum 1", 42, -18, "LOSS"},
      {"the competitive entry before the season",
       R"({"QueueSkills":{"competitive":{"TierProgress":77,"CompetitiveTier":12,
           "SeasonalInfoBySeasonID":{"RankedRating":12,"CompetitiveTier":20}}}})",
       nullptr, "Gold 1", 77, 0, "IDLE"},
      {"the season with the latest measurement",
       R"({"QueueSkills":{"competitive":{"SeasonalInfoBySeasonID":{
           "s1":{"LastMeasurementTime":100,"RankedRating":10,"CompetitiveTier":6},
           "s2":{"LastMeasurementTime":200,"RankedRating":20,"CompetitiveTier":9}}}}})",
       nullptr, "Silver 1", 20, 0, "IDLE"},
      {"equal times: the season id that sorts last",
       R"({"queueSkills":{"Competitive":{"seasonalInfoBySeasonID":{
           "b":{"lastMeasurementTime":"100","rankedRating":30,"tier":7},
           "a":{"lastMeasurementTime":100,"rankedRating":40,"tier":8}}}}})",
       nullptr, "Bronze 2", 30, 0, "IDLE"},
      {"a container that is itself the entry",
       R"({"QueueSkills":{"Competitive":{"Seasonal":{"RankedRating":61,"CompetitiveTier":24}}}})", nullptr,
       "Immortal 1", 61, 0, "IDLE"},
      {"one member without a time",
       R"({"QueueSkills":{"competitive":{"seasonal":{"only":{"rr":5,"Tier":3}}}}})", nullptr, "Iron 1", 5, 0, "IDLE"},
      {"an array without times: the rating from the root",
       R"({"QueueSkills":{"competitive":{"seasonal":[{"rr":9},{"rr":8}]}},"RankedRating":33,"competitiveTier":18})",
       nullptr, "Diamond 1", 33, 0, "IDLE"},
      {"a rating given as text", R"({"rr":" 55 "})", nullptr, "Unrated", 55, 0, "IDLE"},
      {"a fractional rating is passed over", R"({"rr":55.0,"RR":44})", nullptr, "Unrated", 44, 0, "IDLE"},
      {"no rating anywhere", R"({"QueueSkills":{"competitive":{"CompetitiveTier":9}}})",
       "Riot MMR response did not include current competitive RR"},
      {"a rating of 101", R"({"rr":101})", "Riot MMR returned an out-of-range competitive RR"},
      {"101 in Ascendant 3", R"({"rr":101,"CompetitiveTier":23})", "Riot MMR returned an out-of-range competitive RR"},
      {"Immortal's rating runs past 100", R"({"rr":350,"CompetitiveTier":25})", nullptr, "Immortal 2", 350, 0, "IDLE"},
      {"so does Radiant's", R"({"QueueSkills":{"competitive":{"TierProgress":612,"CompetitiveTier":27}}})", nullptr,
       "Radiant 612", 612, 0, "IDLE"},
      {"a rating of -1", R"({"rankedRating":"-1"})", "Riot MMR returned an out-of-range competitive RR"},
      {"Radiant shows the rating", R"({"rr":88,"CompetitiveTier":27})", nullptr, "Radiant 88", 88, 0, "IDLE"},
      {"tier 40 is Radiant too", R"({"rr":88,"CompetitiveTier":40})", nullptr, "Radiant 88", 88, 0, "IDLE"},
      {"tier -5", R"({"rr":1,"CompetitiveTier":-5})", nullptr, "Unrated", 1, 0, "IDLE"},
      {"a change beyond 100 is limited",
       R"({"rr":3,"LatestCompetitiveUpdate":{"RankedRatingEarned":250}})", nullptr, "Unrated", 3, 100, "WIN"},
      {"no change with an update is a draw", R"({"rr":3,"LatestCompetitiveUpdate":{}})", nullptr, "Unrated", 3, 0,
       "DRAW"},
      {"the root's change when the update has none",
       R"({"rr":3,"rrDelta":-7,"LatestCompetitiveUpdate":{"Other":1}})", nullptr, "Unrated", 3, -7, "LOSS"},
  };
  for (const auto& c : cases) {
    // Adds the row's label to each failure below, since the rows share the same check lines.
    SCOPED_TRACE(c.label);
    auto root = json::json_from_text(c.answer);
    // A fatal failure here leaves the whole test, so the rows after it are not run.
    ASSERT_TRUE(root) << root.error().message;
    // Name, tag and time are passed in by the caller, not read from the answer. They are the same
    // for each row, and the next test checks where they end up.
    auto snap = rank_snapshot_from_mmr(*root, "Nova", "EUW", 1234);
    if (c.error) {
      // Must be fatal, because the next line reads the error, which exists only when no snapshot
      // came back.
      ASSERT_FALSE(snap);
      EXPECT_EQ(snap.error().message, c.error);
      // A refused answer has no snapshot, so the field checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(snap) << snap.error().message;
    EXPECT_EQ((*snap)["rank"], c.rank);
    EXPECT_EQ((*snap)["rr"], c.rr);
    EXPECT_EQ((*snap)["rrDelta"], c.delta);
    EXPECT_EQ((*snap)["result"], c.result);
  }
}

// Comparing the whole record as text also catches a key that was added, dropped or renamed, which
// checks on single fields would let through.
TEST(ValorantMmr, a_successful_check_sets_every_key) {
  // The answer has no update, hence IDLE and a change of 0. The time 99 fills both checkedAt and
  // updatedAt. No shard is known at this level, so the record has no shard key and the note does
  // not mention one.
  auto snap = rank_snapshot_from_mmr(Value{{"rr", 10}, {"CompetitiveTier", 14}}, "Nova", "EUW", 99);
  ASSERT_TRUE(snap);
  EXPECT_EQ(json::write_json_compact(*snap),
            R"({"checkedAt":99,"note":"Last competitive update from Riot Client","player":"Nova","provider":"glowcast",)"
            R"("providerStatus":"live","rank":"Gold 3","result":"IDLE","rr":10,"rrDelta":0,)"
            R"("source":"Glowcast - local Riot Client","status":"live","t":"valorant_rr","tag":"EUW","updatedAt":99})");
}

TEST(ValorantMmr, tier_table) {
  // From 3 on, each name covers three tiers. For 13, 13 - 3 = 10, and 10 / 3 = 3 remainder 1: the
  // fourth name, Gold, with division 2. Tiers 0 to 2 are Unrated, and from 27 on there are no
  // divisions.
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "Unrated"},    {1, "Unrated"},      {2, "Unrated"},    {3, "Iron 1"},      {5, "Iron 3"},
      {6, "Bronze 1"},   {11, "Silver 3"},    {13, "Gold 2"},    {17, "Platinum 3"}, {19, "Diamond 2"},
      {21, "Ascendant 1"}, {26, "Immortal 3"}, {27, "Radiant 7"}};
  // The rating 7 is passed for each tier but appears only in the Radiant text, where it takes the
  // place of the division.
  for (auto [tier, text] : cases) EXPECT_EQ(valorant_rank_text(tier, 7), text) << tier;
}

TEST(ValorantMmr, integer_fields_from_numbers_and_texts) {
  // The values sit on the edges of a signed 64-bit integer: "over" is one more than its maximum,
  // "min" is exactly its minimum, and "big" fits only an unsigned one. The texts cover a sign
  // without digits, a blank, trailing letters and a leading plus.
  const Value v = {{"big", 18446744073709551615ull}, {"frac", 1.5},  {"sign", "+"},   {"empty", " "},
                   {"over", "9223372036854775808"}, {"min", "-9223372036854775808"}, {"text", "12a"}, {"ok", "+7"}};
  // An unusable field counts as absent, so the search runs through the whole list and ends without
  // a value.
  EXPECT_FALSE(first_integer_field(v, {"big", "frac", "sign", "empty", "over", "text", "absent"}));
  // The names are tried in the order given: "big" does not fit and is passed over, then "min" is
  // taken.
  EXPECT_EQ(first_integer_field(v, {"big", "min"}), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(first_integer_field(v, {"text", "ok"}), 7);
  // An array has no named fields, and "0" must not be taken as an index into it.
  EXPECT_FALSE(first_integer_field(Value::array({1}), {"0"}));
}

TEST(ValorantSnapshot, sanitize_keeps_only_valid_values) {
  // With no earlier record the result is still complete enough to show: empty names, Unrated, IDLE
  // and zeros. The optional keys checkedAt and status are left out.
  EXPECT_EQ(json::write_json_compact(sanitize_rank_snapshot(nullptr)),
            R"({"player":"","rank":"Unrated","result":"IDLE","rr":0,"rrDelta":0,"t":"valorant_rr","tag":"","updatedAt":0})");
  // Bad values are treated in different ways. The name is trimmed and the long tag shortened. The
  // change -300 is clamped to -100, but the rating 250 is out of range for Gold 2 and becomes 0,
  // not 100. The unknown result falls back to IDLE, the negative time to 0, and the unknown status
  // is dropped. The note and the provider are not carried over.
  const Value earlier = {{"player", " Nova\n"}, {"tag", std::string(20, 't')}, {"rr", 250}, {"result", "MVP"},
                         {"status", "paused"}, {"updatedAt", -5}, {"rrDelta", -300}, {"note", "x"},
                         {"provider", "glowcast"}, {"checkedAt", 7}, {"rank", "Gold 2"}};
  const Value got = sanitize_rank_snapshot(&earlier);
  EXPECT_EQ(json::write_json_compact(got),
            R"({"checkedAt":7,"player":"Nova","rank":"Gold 2","result":"IDLE","rr":0,"rrDelta":-100,)"
            R"("t":"valorant_rr","tag":"tttttttttttttttt","updatedAt":0})");
  // A stored rating must be a number: "55" gives 0 here, although the reader of the host's answer
  // accepts digits in a text.
  const Value strings = {{"rr", "55"}, {"status", "live"}, {"result", "PLAYING"}};
  const Value kept = sanitize_rank_snapshot(&strings);
  EXPECT_EQ(kept["rr"], 0);
  EXPECT_EQ(kept["status"], "live");
  EXPECT_EQ(kept["result"], "PLAYING");
  // A stored record has no tier number, so the rank text decides whether the upper limit of 100
  // applies.
  const Value immortal = {{"rank", "Immortal 3"}, {"rr", 350}};
  EXPECT_EQ(sanitize_rank_snapshot(&immortal)["rr"], 350) << "no cap on an Immortal's rating";
}

// The Riot Client stand-in: session, tokens and region; the version request is answered 404.
Value riot_client_routes(const std::string& puuid) {
  // Wraps a plain JSON body as a successful answer for one path.
  auto route = [](const char* path, Value json) { return Value{{"path", path}, {"answer", {{"json", json}}}}; };
  return Value{{"routes", Value::array({route("/chat/v4/me", {{"puuid", puuid}, {"game_name", "Nova"}, {"game_tag", "EUW"}}),
                                        route("/entitlements/v1/token", {{"accessToken", "acc-tok"}, {"token", "ent-tok"}}),
                                        route("/riotclient/region-locale", {{"region", "eu"}})})}};
}

TEST(ValorantMmr, a_whole_check_against_the_stand_ins) {
  const auto& pki = peers::test_pki();
  auto riot = peers::start_scripted_peer("http_peer.mjs", riot_client_routes("a/b c"),
                                         peers::tls_args(pki.self_signed_cert, pki.self_signed_key));
  // One default answer serves any path, so a wrong path would still get a rating. That is why the
  // request itself is examined further down.
  auto pd = peers::start_scripted_peer(
      "http_peer.mjs",
      Value{{"default", {{"json", {{"LatestCompetitiveUpdate", {{"RankedRatingAfterUpdate", 42}, {"TierAfterUpdate", 15},
                                                                  {"RankedRatingEarned", 18}}}}}}}});
  ASSERT_TRUE(riot && pd);
  const auto dir = std::filesystem::path(::testing::TempDir()) / "valorant-check";
  std::filesystem::create_directories(dir);
  // The fields are name, process id, port, password and protocol, separated by colons. The stream
  // is a temporary, so the file is flushed and closed at the end of this statement, before the
  // check reads it.
  std::ofstream(dir / "lockfile") << "Riot Client:1:" << riot->port() << ":pw:https";

  // Starts from a copy of the current endpoints, so just the player-data host changes.
  http::Endpoints e = http::endpoints();
  e.riot_player_data = pd->origin("http");
  http::ScopedEndpoints scoped(e);
  auto local = make_riot_local_client();
  // A fixed clock makes the expected updatedAt exact.
  const ManualClock clock(5000);
  auto snap = fetch_valorant_mmr(local, make_riot_remote_client(), std::nullopt, dir / "lockfile", clock);
  ASSERT_TRUE(snap) << snap.error().message;
  EXPECT_EQ((*snap)["player"], "Nova");
  EXPECT_EQ((*snap)["rank"], "Platinum 1");
  EXPECT_EQ((*snap)["result"], "WIN");
  EXPECT_EQ((*snap)["updatedAt"], 5000);

  auto seen = pd->wait_for("request");
  ASSERT_TRUE(seen);
  // Inside one path segment the slash must become %2F and the space %20. A bare slash would split
  // the id into two segments and ask for another resource.
  EXPECT_EQ((*seen)["path"], "/mmr/v1/players/a%2Fb%20c");
  const auto& h = (*seen)["headers"];
  // The two tokens differ, so swapping them between the headers would be noticed.
  EXPECT_EQ(h["authorization"], "Bearer acc-tok");
  EXPECT_EQ(h["x-riot-entitlements-jwt"], "ent-tok");
  EXPECT_EQ(h["accept"], "application/json");
  EXPECT_TRUE(h["x-riot-clientplatform"].get<std::string>().starts_with("eyJwbGF0Zm9ybVR5cGUiOiJQQyIs"));
  EXPECT_FALSE(h.contains("x-riot-clientversion"));  // the version request failed

  // A refused player-data request is named with its host only; the tokens appear nowhere.
  e.riot_player_data = "http://127.0.0.1:1";
  // A second override on top of the first, pointing to a port where no listener is expected, so
  // that the connection fails.
  http::ScopedEndpoints refused_host(e);
  auto refused = fetch_valorant_mmr(local, make_riot_remote_client(), std::nullopt, dir / "lockfile", clock);
  ASSERT_FALSE(refused);
  // Just the start of the message is compared, because what follows the host is the connection
  // error's own wording.
  EXPECT_TRUE(refused.error().message.starts_with("Riot MMR request failed: http://127.0.0.1:1: ")) << refused.error().message;
  // Both tokens end in "tok", so one search covers them both.
  EXPECT_EQ(refused.error().message.find("tok"), std::string::npos);

  EXPECT_EQ(fetch_valorant_mmr(local, make_riot_remote_client(), std::nullopt, dir / "absent", clock).error().message,
            kLockfileMissing);
}

// The Riot Client's chat service may be down while the rest answers: the entitlements' subject is the player id,
// the account region (EUW) names the shard, and an Immortal's rating of 350 is shown as it is.
TEST(ValorantMmr, a_check_without_the_chat_session_names_its_shard) {
  const auto& pki = peers::test_pki();
  // Takes the whole answer rather than only its JSON, because the chat route also has to set a
  // status.
  auto route = [](const char* path, Value answer) { return Value{{"path", path}, {"answer", std::move(answer)}}; };
  auto riot = peers::start_scripted_peer(
      "http_peer.mjs",
      Value{{"routes",
             Value::array({route("/chat/v4/me", {{"status", 503}, {"json", {{"errorCode", "RPC_ERROR"}}}}),
                           route("/entitlements/v1/token",
                                 {{"json", {{"accessToken", "acc-tok"}, {"token", "ent-tok"}, {"subject", "sub-9"}}}}),
                           route("/riotclient/region-locale",
                                 {{"json", {{"locale", "en_GB"}, {"region", "EUW"}, {"webRegion", "gb"}}}})})}},
      peers::tls_args(pki.self_signed_cert, pki.self_signed_key));
  // Tier 26 gives Immortal 3: 26 - 3 = 23, and 23 / 3 = 7 remainder 2. Immortal is the first rank
  // whose rating may pass 100, so 350 is valid.
  auto pd = peers::start_scripted_peer(
      "http_peer.mjs",
      Value{{"default", {{"json", {{"QueueSkills", {{"competitive", {{"TierProgress", 350}, {"CompetitiveTier", 26}}}}}}}}}});
  ASSERT_TRUE(riot && pd);
  // A folder of its own keeps this lockfile apart from the one the other whole check writes with a
  // different port.
  const auto dir = std::filesystem::path(::testing::TempDir()) / "valorant-no-chat";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "lockfile") << "Riot Client:1:" << riot->port() << ":pw:https";
  http::Endpoints e = http::endpoints();
  e.riot_player_data = pd->origin("http");
  http::ScopedEndpoints scoped(e);
  auto local = make_riot_local_client();
  auto snap = fetch_valorant_mmr(local, make_riot_remote_client(), std::nullopt, dir / "lockfile", ManualClock(5000));
  ASSERT_TRUE(snap) << snap.error().message;
  // The name normally comes from the chat session, so without it a fixed text stands in.
  EXPECT_EQ((*snap)["player"], "VALORANT");
  EXPECT_EQ((*snap)["rank"], "Immortal 3");
  EXPECT_EQ((*snap)["rr"], 350);
  // The region arrives as "EUW" but the shard is "eu", so the region has to be mapped and not just
  // put in lower case.
  EXPECT_EQ((*snap)["shard"], "eu");
  EXPECT_EQ((*snap)["note"], "Last competitive update from Riot Client (shard eu)");
  auto seen = pd->wait_for("request");
  ASSERT_TRUE(seen);
  // The id in the path is the subject of the entitlements answer, used because the chat session
  // gave none.
  EXPECT_EQ((*seen)["path"], "/mmr/v1/players/sub-9");
}

}  // namespace
}  // namespace gc::games
