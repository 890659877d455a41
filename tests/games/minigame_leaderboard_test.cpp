// The leaderboard poller's decisions, its switch and login, and its requests against loopback stand-ins of the
// leaderboard service and of Twitch (the login comes from the signed-in session).
#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "games/minigame_leaderboard.hpp"
#include "listener/twitch_auth.hpp"
#include "listener/twitch_fake.hpp"
#include "peers/scripted_peer.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::games {
namespace {

using json::Value;

// The distance is a JSON value and not a number, so tests can also pass text, fractions and
// numbers too large for 64 signed bits.
Value board(const char* name, Value dist) { return Value{{"top", Value::array({Value{{"name", name}, {"dist", dist}}})}}; }

TEST(MinigameLeaderboard, a_new_record_at_the_top_alerts_after_the_first_answer) {
  struct Step {
    const char* label;
    std::optional<Value> answer;  // nothing: the request failed (memory unchanged)
    std::optional<LeaderboardTop> alert;
  };
  // An alert needs a different name at the top, or the same name with a greater distance. So Ada
  // going from 900 to 950 alerts and 940 does not, while Bob alerts with only 400 because the
  // holder changed.
  const std::vector<Step> steps = {
      {"the first answer only seeds", board("Ada", 900), std::nullopt},
      {"the same holder, the same distance", board("Ada", 900), std::nullopt},
      {"a failed request in between", std::nullopt, std::nullopt},
      {"the same holder farther", board("Ada", 950), LeaderboardTop{"Ada", 950}},
      {"the same holder shorter", board("Ada", 940), std::nullopt},
      {"a new holder, even shorter", board("Bob", 400), LeaderboardTop{"Bob", 400}},
      {"a name differing in case is a new holder", board("bob", 400), LeaderboardTop{"bob", 400}},
      {"an empty board clears the memory", Value{{"top", Value::array()}}, std::nullopt},
      {"so the next top alerts", board("bob", 10), LeaderboardTop{"bob", 10}},
  };
  // One watch runs through all the rows, so each row depends on the ones before it and their order
  // matters.
  LeaderboardWatch watch;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.label);
    // A failed request never reaches the watch. Passing it on as an empty board would clear the
    // memory, and the next unchanged top would alert again.
    if (!s.answer) continue;
    EXPECT_EQ(watch.observe(leaderboard_top(*s.answer)), s.alert);
  }
  LeaderboardWatch fresh;
  // An empty board counts as the first answer, so the top that follows is news and alerts, unlike
  // the very first row above.
  EXPECT_EQ(fresh.observe(std::nullopt), std::nullopt);
  EXPECT_EQ(fresh.observe(leaderboard_top(board("Ada", 1))), (LeaderboardTop{"Ada", 1}));  // seeded by an empty board
}

TEST(MinigameLeaderboard, top_entry_shapes_and_distances) {
  // A distance that is not a 64-bit signed integer becomes 0, but the entry still counts, because
  // the name alone makes it valid.
  EXPECT_EQ(leaderboard_top(board("Ada", 12.5)), (LeaderboardTop{"Ada", 0}));
  EXPECT_EQ(leaderboard_top(board("Ada", "12")), (LeaderboardTop{"Ada", 0}));
  // Negative distances are kept as they are, unlike the counts of the tallies.
  EXPECT_EQ(leaderboard_top(board("Ada", -3)), (LeaderboardTop{"Ada", -3}));
  EXPECT_EQ(leaderboard_top(board("Ada", 18446744073709551615ull)), (LeaderboardTop{"Ada", 0}));
  EXPECT_EQ(leaderboard_top(Value{{"top", Value::array({Value{{"name", "Ada"}}})}}), (LeaderboardTop{"Ada", 0}));
  // Without a non-empty text name in the first entry there is no top at all, and a "top" that is
  // not a list is treated the same way.
  for (const Value& none : {Value::object(), Value{{"top", "x"}}, Value{{"top", Value::array({Value{{"name", ""}}})}},
                            Value{{"top", Value::array({Value{{"name", 5}}})}}, Value::array()})
    EXPECT_FALSE(leaderboard_top(none)) << none.dump();
}

TEST(MinigameLeaderboard, the_alert_frame) {
  // The message keeps its {name} and {amount} placeholders, and the values travel separately under
  // "vars", where the distance is already text with its unit: -3 becomes "-3m". The four escaped
  // bytes are a trophy emoji.
  EXPECT_EQ(highscore_frame({"Ada", -3}),
            "{\"alert\":{\"event\":\"highscore\",\"layout\":{\"animation\":\"pop\",\"disposition\":\"center-view\","
            "\"duration_ms\":4500},\"message\":\"\xF0\x9F\x8F\x86 NEW HIGH SCORE  {name}  {amount}\",\"style\":"
            "{\"color\":\"#ffd34d\",\"color_secondary\":\"#7fe7ff\",\"container_bg\":\"#2a2440\",\"font\":\"Orbitron\","
            "\"size\":34}},\"t\":\"alertPreview\",\"vars\":{\"amount\":\"-3m\",\"name\":\"Ada\"}}");
}

TEST(MinigameLeaderboard, channel_keys) {
  // Letters are lowered, and digits, "_" and "-" stay. The "!" and the bytes of the two accented
  // letters are dropped, not replaced.
  EXPECT_EQ(leaderboard_channel_key("Some_User-1!\xC3\x9Cn\xC3\xAF"), "some_user-1n");
  // The key is cut at 32 characters.
  EXPECT_EQ(leaderboard_channel_key(std::string(40, 'A')), std::string(32, 'a'));
  // A name with no usable character gives an empty key.
  EXPECT_EQ(leaderboard_channel_key("!!"), "");
}

TEST(MinigameLeaderboard, cycles_against_the_stand_ins) {
  test::TempDir root("gc-leaderboard");
  listener::TwitchFake twitch(Value{{"user", {{"id", "7"}, {"login", "Nova_TV"}, {"display_name", "Nova_TV"}}},
                                    {"client_id", std::string(listener::kBuiltinTwitchClientId)},
                                    {"access_tokens", Value::array({"tok"})}});
  ASSERT_TRUE(twitch.ok());
  // The answers are given in order, one for each request, so a cycle that wrongly asked would use
  // up the 900 and shift everything after it.
  auto service = peers::start_scripted_peer(
      "http_peer.mjs",
      Value{{"routes", Value::array({Value{{"path", "/top"},
                                           {"responses", Value::array({Value{{"json", board("Ada", 900)}},
                                                                       Value{{"json", board("Ada", 950)}}})}}})}});
  ASSERT_TRUE(service);
  // Starting from the current endpoints keeps the others as they are; only the leaderboard's
  // address is changed, for as long as the scoped object lives.
  http::Endpoints e = http::endpoints();
  e.minigame_leaderboard = service->origin("http");
  http::ScopedEndpoints scoped(e);

  server::CollectingFrameSink frames;
  LeaderboardSeams seams = real_leaderboard_seams(root.path());
  seams.frames = &frames;
  LeaderboardWatch watch;

  // Signed out: nothing is asked.
  leaderboard_cycle(root.path(), watch, seams);
  // From here on there is a signed-in session, so the switch alone holds back the next cycle.
  ASSERT_TRUE(listener::save_twitch_tokens(listener::token_file_path(root.path()), {"tok", "ref"}));
  // Switched off: nothing is asked either.
  test::put(root / "imported" / "pixelcatapult-alert.json", R"({"enabled":false})");
  leaderboard_cycle(root.path(), watch, seams);
  // Only a JSON false switches the poller off; the text "false" leaves it on.
  test::put(root / "imported" / "pixelcatapult-alert.json", R"({"enabled":"false"})");
  leaderboard_cycle(root.path(), watch, seams);  // seeds with Ada 900
  leaderboard_cycle(root.path(), watch, seams);  // Ada 950: alert

  auto first = service->wait_for("request");
  ASSERT_TRUE(first);
  // This is the third cycle's request, the first one to be sent, with the login lowered to a
  // channel key.
  EXPECT_EQ((*first)["query"], "scope=stream&ch=nova_tv");
  ASSERT_TRUE(service->wait_for("request"));
  // Two requests give one frame, since the first answer only seeds the watch.
  ASSERT_EQ(frames.frames().size(), 1u);
  EXPECT_EQ(json::json_from_text(frames.frames()[0])->at("vars"), (Value{{"amount", "950m"}, {"name", "Ada"}}));
  ASSERT_TRUE(twitch.request("/oauth2/validate"));  // the login came from the signed-in session
}

// A service that sheds load says when to come back (Retry-After in seconds or as a date): the poller waits that long.
TEST(MinigameLeaderboard, a_refusal_for_load_is_the_next_cycles_wait) {
  test::TempDir root("gc-leaderboard-busy");
  // Five answers for the five cycles below, in the same order.
  auto service = peers::start_scripted_peer(
      "http_peer.mjs",
      Value{{"routes", Value::array({Value{{"path", "/top"},
                                           {"responses", Value::array({Value{{"status", 429}, {"headers", {{"Retry-After", "120"}}}},
                                                                       Value{{"status", 503}, {"headers", {{"Retry-After", "Tue, 14 Nov 2023 22:18:20 GMT"}}}},
                                                                       Value{{"status", 503}},
                                                                       Value{{"status", 429}, {"headers", {{"Retry-After", "5"}}}},
                                                                       Value{{"json", board("Ada", 900)}}})}}})}});
  ASSERT_TRUE(service);
  http::Endpoints e = http::endpoints();
  e.minigame_leaderboard = service->origin("http");
  http::ScopedEndpoints scoped(e);
  LeaderboardSeams seams = real_leaderboard_seams(root.path());
  seams.login = [] { return std::optional<std::string>("nova"); };
  LeaderboardWatch watch;
  // The clock stands still, which makes the wait for a date exact: 22:18:20 less 22:13:20 is 300
  // seconds.
  const ManualClock clock(1'700'000'000'000);  // 2023-11-14 22:13:20 UTC
  using std::chrono::milliseconds;
  // Retry-After counts seconds and the cycle answers in milliseconds, so 120 becomes 120'000.
  EXPECT_EQ(leaderboard_cycle(root.path(), watch, seams, clock), milliseconds(120'000));
  EXPECT_EQ(leaderboard_cycle(root.path(), watch, seams, clock), milliseconds(300'000)) << "a date five minutes on";
  EXPECT_EQ(leaderboard_cycle(root.path(), watch, seams, clock), milliseconds(20'000)) << "no wait asked";
  // The service asked for 5 seconds, but the usual 20-second cycle is the lower bound.
  EXPECT_EQ(leaderboard_cycle(root.path(), watch, seams, clock), milliseconds(20'000)) << "never below the cycle";
  // A normal answer brings back the usual wait; nothing of the earlier refusals carries over.
  EXPECT_EQ(leaderboard_cycle(root.path(), watch, seams, clock), milliseconds(20'000));
}

}  // namespace
}  // namespace gc::games
