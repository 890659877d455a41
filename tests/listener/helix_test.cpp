/*
 * Runs the Helix calls against scripted servers and checks both ends of the exchange: the request
 * that arrived and the value or error the caller gets. Tests with a TwitchFake make a call and
 * then take the recorded request out by its path, while those with a scripted peer point the
 * endpoints at canned or refused answers. The retry policy is state shared beyond one test, so the
 * rate-limit test saves it first and puts it back at the end. Waiting is passed in as a function
 * where its length matters, so delays are recorded instead of slept.
 */
#include "listener/helix.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/percent_encoding.hpp"
#include "listener/twitch_fake.hpp"
#include "peers/scripted_peer.hpp"

namespace gc::listener {
namespace {

using json::Value;
using ::testing::StartsWith;

// The token is the one the fake scripts list under access_tokens, and the third field is written
// out in the expected queries and bodies, where it serves as broadcaster, moderator and user id.
// Changing a field here means changing those strings too.
const TwitchSession kSession{"cid", "tok", "141981764", "streamer"};

// The tests expect these values back, such as delay 4 and 17 viewers. The user's id 555 differs
// from the session's own, so a look-up made with the wrong id shows in the query.
Value fake_script() {
  return {{"access_tokens", {"tok"}},
          {"users",
           {{{"id", "555"}, {"login", "raider"}, {"display_name", "Raider"}, {"profile_image_url", "https://i/r.png"},
             {"game_name", "Chess"}}}},
          {"channel", {{"title", "Late night"}, {"game_id", "33"}, {"game_name", "Chess"}, {"delay", 4}}},
          {"live", {{"started_at", "2024-05-01T18:30:05Z"}, {"viewer_count", 17}}}};
}

// One request as the fake saw it.
struct Seen {
  std::string method, path, query, body;
  Value headers;
};

Seen next_request(TwitchFake& fake, const std::string& path) {
  auto r = fake.request(path);
  if (!r) return {"<none>", path, "", "", Value::object()};
  return {(*r)["method"], (*r)["path"], (*r)["query"], (*r)["body"], (*r)["headers"]};
}

TEST(Helix, EveryOperationSendsItsExactRequest) {
  TwitchFake fake(fake_script());
  ASSERT_TRUE(fake.ok());
  struct Case {
    const char* name;
    // Makes the call and tells whether its result was the expected one; the strings below describe
    // the request it must have sent.
    std::function<bool()> call;
    std::string method, path, query, body;
  };
  const std::vector<Case> cases = {
      {"clip", [] { return helix_create_clip(kSession, [](auto) {}) == "https://clips.twitch.test/Clip1"; }, "POST", "/helix/clips",
       "broadcaster_id=141981764", ""},
      {"delay", [] { return helix_get_channel_delay(kSession) == 4u; }, "GET", "/helix/channels",
       "broadcaster_id=141981764", ""},
      {"delete message", [] { return helix_delete_chat_message(kSession, "ab-12 x/y").has_value(); }, "DELETE",
       "/helix/moderation/chat", "broadcaster_id=141981764&moderator_id=141981764&message_id=ab-12%20x%2Fy", ""},
      {"viewers", [] {
         // Two layers are checked: r tells whether the call worked, and the optional inside tells
         // whether the stream is live.
         auto r = helix_get_viewer_count(kSession);
         return r && *r == std::optional<std::uint64_t>(17);
       }, "GET",
       "/helix/streams", "user_id=141981764", ""},
      {"channel info",
       [] { return helix_get_channel_info(kSession) == ChannelInfo{"Late night", "33", "Chess"}; }, "GET",
       "/helix/channels", "broadcaster_id=141981764", ""},
      {"categories",
       [] {
         // The space and the & must arrive escaped, as a bare & would end the query parameter
         // early. The name that comes back contains the search text, which shows that it was
         // decoded to the same words.
         auto r = helix_search_categories(kSession, "dark souls&2");
         return r && r->is_array() && (*r)[0]["name"] == "dark souls&2 result";
       },
       "GET", "/helix/search/categories", "query=dark%20souls%262&first=8", ""},
      {"chat settings",
       [] { return helix_update_chat_settings(kSession, Value{{"emote_mode", true}}).has_value(); }, "PATCH",
       "/helix/chat/settings", "broadcaster_id=141981764&moderator_id=141981764", R"({"emote_mode":true})"},
      {"started at",
       [] {
         auto r = helix_get_stream_started_at(kSession);
         return r && *r == std::optional<std::string>("2024-05-01T18:30:05Z");
       },
       "GET", "/helix/streams", "user_id=141981764", ""},
      {"modify channel, game only", [] { return helix_modify_channel(kSession, "", "33").has_value(); }, "PATCH",
       "/helix/channels", "broadcaster_id=141981764", R"({"game_id":"33"})"},
      {"modify channel, both", [] { return helix_modify_channel(kSession, "Hi", "33").has_value(); }, "PATCH",
       "/helix/channels", "broadcaster_id=141981764", R"({"game_id":"33","title":"Hi"})"},
      {"marker", [] { return helix_create_marker(kSession, "boss down") == 42u; }, "POST", "/helix/streams/markers",
       "", R"({"description":"boss down","user_id":"141981764"})"},
      {"timeout", [] { return helix_timeout_user(kSession, "999", 600, "spam").has_value(); }, "POST",
       "/helix/moderation/bans", "broadcaster_id=141981764&moderator_id=141981764",
       R"({"data":{"duration":600,"reason":"spam","user_id":"999"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.call()) << c.name;
    // Taken straight after the call because several rows share a path: /helix/channels, for
    // instance, serves both the GET and the PATCH rows.
    Seen seen = next_request(fake, c.path);
    EXPECT_EQ(seen.method, c.method) << c.name;
    EXPECT_EQ(seen.query, c.query) << c.name;
    // Compared as text, so key order and spacing count: game_id comes before title although the
    // call takes the title first.
    EXPECT_EQ(seen.body, c.body) << c.name;
    EXPECT_EQ(seen.headers["client-id"], "cid") << c.name;
    EXPECT_EQ(seen.headers["authorization"], "Bearer tok") << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(seen.headers["content-type"], "application/json") << c.name;
    }
    // A POST without a body still has to state its length, since some servers refuse one that
    // leaves it out.
    if (std::string(c.name) == "clip") {
      EXPECT_EQ(seen.headers["content-length"], "0");
    }
  }
}

TEST(Helix, ClampsAndCutsWhatItSends) {
  TwitchFake fake(fake_script());
  ASSERT_TRUE(fake.ok());
  // Sends one timeout and returns the data object of the body that arrived, so the checks see what
  // was sent and not what was passed in.
  auto timeout_body = [&](std::uint32_t duration, const std::string& reason) {
    EXPECT_TRUE(helix_timeout_user(kSession, "9", duration, reason));
    return json::json_from_text(next_request(fake, "/helix/moderation/bans").body).value()["data"];
  };
  // Zero is raised to 1 and 2,000,000 is lowered to 1,209,600 seconds, which is 14 days; the limit
  // itself passes unchanged.
  EXPECT_EQ(timeout_body(0, "r")["duration"], 1);
  EXPECT_EQ(timeout_body(2'000'000, "r")["duration"], 1'209'600);
  EXPECT_EQ(timeout_body(1'209'600, "r")["duration"], 1'209'600);
  std::string long_reason;
  // In UTF-8 é takes two bytes, so this is 600 characters in 1200 bytes. Cutting at 500 characters
  // leaves 1000 bytes, where a cut at 500 bytes would leave just 250 characters.
  for (int i = 0; i < 600; ++i) long_reason += "é";
  const std::string cut = timeout_body(5, long_reason)["reason"];
  EXPECT_EQ(char_count(cut), 500u);
  EXPECT_EQ(cut.size(), 1000u) << "two-byte characters count once";

  EXPECT_TRUE(helix_create_marker(kSession, std::string(200, 'm')));
  auto marker = json::json_from_text(next_request(fake, "/helix/streams/markers").body).value();
  EXPECT_EQ(marker["description"], std::string(140, 'm'));

  // With neither title nor game there is nothing to change, and the call still reports success.
  EXPECT_TRUE(helix_modify_channel(kSession, "", ""));
  EXPECT_TRUE(helix_create_clip(kSession));  // the next request to reach the fake
  EXPECT_EQ(next_request(fake, "/helix/clips").method, "POST");
  EXPECT_EQ(fake.unclaimed_requests(), std::vector<std::string>{}) << "an empty modify sends nothing";
}

TEST(Helix, UserCardLooksUpTheBareLoginAndItsGame) {
  TwitchFake fake(fake_script());
  ASSERT_TRUE(fake.ok());
  // Outer spaces and both @ signs are dropped before the look-up. The login gives the user's id,
  // and that id, 555, is then used to ask for the channel's game.
  auto card = helix_get_user_card(kSession, "  @@raider ");
  ASSERT_TRUE(card) << card.error().message;
  EXPECT_EQ(json::write_json_compact(*card),
            R"({"avatar":"https://i/r.png","game":"Chess","login":"raider","name":"Raider",)"
            R"("url":"https://www.twitch.test/raider"})");
  EXPECT_EQ(next_request(fake, "/helix/users").query, "login=raider");
  EXPECT_EQ(next_request(fake, "/helix/channels").query, "broadcaster_id=555");

  auto nobody = helix_get_user_card(kSession, " @ghost");
  ASSERT_FALSE(nobody);
  // An unknown login is an error and not an empty card, and the message gives the cleaned login
  // without the space and @ that were typed.
  EXPECT_EQ(nobody.error().message, "no such Twitch user: ghost");
}

// Answers the real service never gives but a broken one could: each member falls back to its default.
TEST(Helix, MissingAndMistypedMembersGiveTheirDefaults) {
  auto peer = peers::start_scripted_peer(
      "http_peer.mjs",
      {{"routes",
        {{{"path", "/helix/streams"}, {"answer", {{"json", {{"data", Value::array()}}}}}},
         {{"path", "/helix/channels"}, {"answer", {{"json", {{"data", {{{"delay", -3}, {"title", 5}}}}}}}}},
         {{"path", "/helix/clips"}, {"answer", {{"json", {{"data", {{{"id", 12}}}}}}}}},
         {{"path", "/helix/streams/markers"}, {"answer", {{"body", "not json"}}}},
         {{"path", "/helix/search/categories"}, {"answer", {{"json", {{"total", 0}}}}}},
         {{"path", "/helix/users"},
          {"answer", {{"json", {{"data", {{{"id", "7"}, {"login", 3}}}}}}}}}}},
       {"default", {{"status", 404}}}});
  ASSERT_TRUE(peer);
  // Starts from the current endpoints so that fields not set here keep their values. Since scoped
  // is declared after peer, it is destroyed first, and the peer outlives the redirection.
  http::Endpoints e = http::endpoints();
  e.twitch_helix = peer->origin("http");
  e.twitch_web = "https://www.twitch.test";
  http::ScopedEndpoints scoped(e);

  auto viewers = helix_get_viewer_count(kSession);
  ASSERT_TRUE(viewers);
  EXPECT_EQ(*viewers, std::nullopt) << "offline is absent, not 0";
  auto started = helix_get_stream_started_at(kSession);
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, std::nullopt);
  // The result is unsigned, so converting -3 directly would wrap to a huge delay.
  EXPECT_EQ(helix_get_channel_delay(kSession), 0u) << "a negative delay is no count";
  // The title is the number 5 and the game members are absent; both cases end as empty strings.
  EXPECT_EQ(helix_get_channel_info(kSession), (ChannelInfo{"", "", ""}));
  auto clip = helix_create_clip(kSession, [](auto) {});
  ASSERT_FALSE(clip);
  // The id is the number 12, not a string. No link can be built without an id, so this is an error
  // where other members take a default.
  EXPECT_EQ(clip.error().message, kNoClipText);
  auto marker = helix_create_marker(kSession, "x");
  ASSERT_FALSE(marker);
  // The parser's own message, with its position, reaches the caller.
  EXPECT_THAT(marker.error().message, ::testing::HasSubstr("line 1 column"));
  // An answer without a data member counts as success and gives a default Value.
  EXPECT_EQ(helix_search_categories(kSession, "q"), Value());
  // The user card's channel look-up fails (the channels answer holds no game): the card still comes.
  auto card = helix_get_user_card(kSession, "who");
  ASSERT_TRUE(card);
  // The login in the answer is a number and there is no display name, so both fall back to the
  // login that was asked for.
  EXPECT_EQ((*card)["login"], "who");
  EXPECT_EQ((*card)["name"], "who");
  EXPECT_EQ((*card)["game"], "");
}

TEST(Helix, RefusedStatusIsTheClientTextNotTheClipMessage) {
  // With no routes, the requests below are answered with 404.
  auto peer = peers::start_scripted_peer("http_peer.mjs", {{"routes", Value::array()}});
  ASSERT_TRUE(peer);
  http::Endpoints e = http::endpoints();
  e.twitch_helix = peer->origin("http");
  http::ScopedEndpoints scoped(e);
  auto clip = helix_create_clip(kSession, [](auto) {});
  ASSERT_FALSE(clip);
  // kNoClipText is for an accepted request whose answer lacks a usable id; a refused one names the
  // server and the status, in the same form as the delete below.
  EXPECT_EQ(clip.error().message, peer->origin("http") + ": status code 404");
  auto removed = helix_delete_chat_message(kSession, "m");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, peer->origin("http") + ": status code 404");
}

TEST(Helix, PercentEncodingKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode("aZ09-._~"), "aZ09-._~");
  // A space becomes %20 and not +, while a real + becomes %2B, so the two stay distinct. Escaping
  // goes byte by byte, which turns é into two escapes.
  EXPECT_EQ(percent_encode("a b+c&d=é*"), "a%20b%2Bc%26d%3D%C3%A9%2A");
  // Counts characters, not bytes: two characters here are three bytes. A count beyond the end
  // gives the whole text.
  EXPECT_EQ(first_chars("héllo", 2), "hé");
  EXPECT_EQ(first_chars("hé", 9), "hé");
  EXPECT_EQ(first_chars("abc", 0), "");
}

// Create Clip answers 202 before the clip exists: the link is given only once Get Clips shows it, and a clip that
// never appears (Twitch failed to make it) is reported as not made after 60 s of checks.
TEST(Helix, AClipIsAnnouncedOnlyOnceGetClipsShowsIt) {
  struct Case {
    const char* name;
    // Number of the check that first shows the clip, or null for a clip that never appears.
    Value ready_after;
    bool made;
    int checks;
  };
  const std::vector<Case> cases = {{"on the third check", 3, true, 3}, {"never", nullptr, false, kClipChecks}};
  for (const Case& c : cases) {
    TwitchFake fake({{"access_tokens", {"tok"}}, {"clip_id", "AwkwardHelplessSalamander"}, {"clip_ready_after", c.ready_after}});
    ASSERT_TRUE(fake.ok());
    std::vector<std::chrono::milliseconds> waits;
    auto clip = helix_create_clip(kSession, [&](std::chrono::milliseconds w) { waits.push_back(w); });
    if (c.made) {
      EXPECT_EQ(clip, "https://clips.twitch.test/AwkwardHelplessSalamander") << c.name;
    } else {
      ASSERT_FALSE(clip) << c.name;
      EXPECT_EQ(clip.error().message, kClipNeverAppearedText) << c.name;
    }
    // Three waits for a clip found on the third check mean that a wait comes before each check,
    // the first included.
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(static_cast<std::size_t>(c.checks), kClipCheckEvery)) << c.name;
    // The first request on this path is the POST that creates the clip; it is taken out here so
    // that the next one is a check.
    ASSERT_TRUE(fake.request("/helix/clips"));
    auto check = fake.request("/helix/clips");
    ASSERT_TRUE(check) << c.name;
    EXPECT_EQ((*check)["method"], "GET");
    EXPECT_EQ((*check)["query"], "id=AwkwardHelplessSalamander");
  }
}

// Helix answers a spent bucket with 429 and Ratelimit-Reset (epoch seconds), no Retry-After: the call waits until
// then, once, when that is near, and a far reset is the answer.
TEST(Helix, ARateLimitedModerationCallWaitsUntilTheBucketResets) {
  // Holds the time at 1,700,000,000 s, given in milliseconds, so the wait worked out from a reset
  // time is exact. Its sleep_for does nothing, as the waits are recorded through policy.sleep.
  struct FixedClock final : Clock {
    std::chrono::steady_clock::time_point steady_now() const override { return {}; }
    std::int64_t unix_ms() const override { return 1'700'000'000'000; }
    void sleep_for(std::chrono::milliseconds) const override {}
  } clock;
  struct Case {
    const char* name;
    std::int64_t reset;  // epoch seconds
    std::vector<std::chrono::milliseconds> waits;
    bool done;
  };
  // A reset 12 s ahead gives one 12 s wait. One 10 s in the past gives a wait of 0, not a negative
  // one, and the call is still repeated. One 120 s ahead gives no wait, and the 429 goes back to
  // the caller.
  const std::vector<Case> cases = {
      {"12 s ahead", 1'700'000'012, {std::chrono::seconds(12)}, true},
      {"gone by", 1'699'999'990, {std::chrono::milliseconds(0)}, true},
      {"beyond the cap", 1'700'000'120, {}, false},
  };
  // A reference to the policy the Helix calls use, so the changes below take effect without being
  // passed to helix_timeout_user.
  http::RetryPolicy& policy = helix_retry_policy();
  const http::RetryPolicy kept = policy;
  for (const Case& c : cases) {
    TwitchFake fake({{"access_tokens", {"tok"}}, {"moderation_429", 1}, {"ratelimit_reset", c.reset}});
    ASSERT_TRUE(fake.ok());
    std::vector<std::chrono::milliseconds> waits;
    policy.clock = &clock;
    // Set anew for each case because it writes to that case's own waits.
    policy.sleep = [&](std::chrono::milliseconds w) { waits.push_back(w); };
    auto r = helix_timeout_user(kSession, "9", 60, "spam");
    EXPECT_EQ(r.has_value(), c.done) << c.name;
    if (!c.done) {
      EXPECT_EQ(r.error().message, fake.origin() + ": status code 429") << c.name;
    }
    EXPECT_EQ(waits, c.waits) << c.name;
  }
  // The clock pointer and the sleep function refer to locals of this test, so the saved policy
  // replaces them before those go out of scope.
  policy = kept;
}

}  // namespace
}  // namespace gc::listener
