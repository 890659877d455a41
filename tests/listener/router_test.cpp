/*
 * Checks how listener events become outputs: parsed start times, the dashboard payload and rule
 * event for a kind, and the side effects of routing. The Router fixture fills the router's
 * services with lambdas that append what they receive to string vectors, so a test routes events
 * and then compares those vectors, order included. The clock moves by hand and the settings files
 * live in a temporary directory, which makes nonces, cooldowns and file contents exact. Vectors
 * keep growing within a test, so a test clears the ones it wants to look at afresh before the next
 * event.
 */
#include "listener/router.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/data_root.hpp"
#include "base/files.hpp"
#include "common/temp_dir.hpp"
#include "model/message_filter_settings.hpp"
#include "model/power_tts.hpp"
#include "model/sound.hpp"
#include "common/piece_state.hpp"
#include "listener/listener_state.hpp"

namespace gc::listener {
namespace {

namespace ev = listener;
using json::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The parser cuts fixed positions out of the text and needs at least 19 bytes, up to the last
// digit of the seconds; what follows is ignored. Month 13 and day 0 are refused, while an
// oversized day, hour, minute or second just carries over: February 31 of 2000 comes out as March
// 2, and 25:61:99 adds 90000 + 3660 + 99 seconds to midnight.
TEST(ParseStartedAt, ReadsTheFieldsByPosition) {
  struct Case {
    std::string text;
    // Milliseconds since 1970, negative before it; nullopt means the text is refused, which
    // differs from the valid result 0.
    std::optional<std::int64_t> ms;
  };
  const std::vector<Case> cases = {
      {"2024-05-01T18:30:05Z", 1714588205000},
      {"2024-05-01T18:30:05.123456Z", 1714588205000},
      {"2024-05-01T18:30:05+02:00", 1714588205000},  // the zone is not read
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1000},
      {"2000-02-31T00:00:00Z", 951955200000},  // no test against the month's length
      {"2024-05-01T25:61:99Z", 1714615359000},  // nor of hour, minute and second
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-00T00:00:00Z", std::nullopt},
      {"2024-05-01T18:30:0", std::nullopt},  // 18 bytes
      {"2024-05-01T18:3x:05Z", std::nullopt},
      {"2024-0\xc3\xa9-01T18:30:05Z", std::nullopt},  // a boundary inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(parse_started_at(c.text), c.ms) << c.text;
}

// Compares both translations of an event as compact JSON text, so the expected strings must list
// their keys alphabetically, the way the writer puts them out.
TEST(ListenerPayloads, DashboardPayloadAndRuleEventOfEveryKind) {
  struct Case {
    ev::ListenerEvent event;
    std::string payload;
    std::string rule;  // "kind payload", "" for none
  };
  // The two translations differ on purpose. A raid's viewers and a redemption's input reach the
  // rules but not the dashboard, and a power-up's text goes to the rules as "message" while its
  // raw event and reward id go to neither. StreamAlreadyLive looks the same as StreamOnline in
  // both, so a reader of these payloads cannot tell them apart. Null vars stay null instead of
  // turning into an empty object.
  const std::vector<Case> cases = {
      {ev::Status{"hi"}, R"({"kind":"status","text":"hi"})", ""},
      {ev::DeviceCode{"AB", "https://x"}, R"({"code":"AB","kind":"device_code","uri":"https://x"})", ""},
      {ev::Authorized{"me"}, R"({"kind":"authorized","login":"me"})", ""},
      {ev::Subscribed{"channel.follow", "", true}, R"({"detail":"","event":"channel.follow","kind":"subscribed","ok":true})",
       ""},
      {ev::Fire{"follow", Value{{"_event_id", "e"}, {"name", "Ana"}}},
       R"({"event":"follow","kind":"fired","vars":{"_event_id":"e","name":"Ana"}})",
       R"(follow {"_event_id":"e","name":"Ana"})"},
      {ev::Fire{"bits", Value()}, R"({"event":"bits","kind":"fired","vars":null})", "bits null"},
      {ev::Raid{"Raider", "raider", 25}, R"({"event":"raid","kind":"fired"})", R"(raid {"name":"Raider","viewers":25})"},
      {ev::StreamOnline{"t1"}, R"({"kind":"stream_online","started_at":"t1"})", "stream_online {}"},
      {ev::StreamAlreadyLive{"t2"}, R"({"kind":"stream_online","started_at":"t2"})", "stream_online {}"},
      {ev::StreamOffline{}, R"({"kind":"stream_offline"})", "stream_offline {}"},
      {ev::Redemption{"Hydrate", "Gus", "now"}, R"({"kind":"redeem","reward":"Hydrate","user":"Gus"})",
       R"(redeem {"message":"now","reward":"Hydrate","user":"Gus"})"},
      {ev::PowerUp{"Ana", "read", "Speak", "r1", Value{{"x", 1}}, 100},
       R"({"bits":100,"kind":"powerup","title":"Speak","user":"Ana"})",
       R"(powerup {"bits":100,"message":"read","title":"Speak","user":"Ana"})"},
      {ev::ErrorReport{"bad"}, R"({"kind":"error","text":"bad"})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::write_json_compact(listener_event_payload(c.event)), c.payload);
    auto rule = listener_event_to_rule_event(c.event);
    // A missing rule event is folded into the empty string, so one comparison covers both "no
    // event" and a wrong one.
    EXPECT_EQ(rule ? rule->kind + " " + json::write_json_compact(rule->payload) : "", c.rule) << c.payload;
  }
}

// A router with every service recorded.
struct Router : ::testing::Test {
  // Must stay the first member: state is built from its path, and members are initialised in
  // declaration order.
  test::TempDir dir{"gc-router"};
  gc::testing::PieceState<ListenerState> state{app::AppPaths{dir.path(), dir / "tts.py", dir / "tiktok.py"}, dir / "voices"};
  // One recording per service, as text. Announcements go into rules too, which lets a test see
  // whether they came before or after the rule run.
  std::vector<std::string> emitted, frames, uptime, sounds, rules, session_log, crash;
  // The router's clock: the wall clock at now_ms, the monotonic one at steady.
  struct TestClock final : Clock {
    // Used as the start time when the reported one cannot be parsed, and as the nonce of a
    // shoutout.
    std::int64_t now_ms = 1'700'000'000'000;
    // Cooldowns are measured on this one; moving it leaves now_ms alone.
    std::chrono::steady_clock::time_point steady{std::chrono::hours(100)};
    [[nodiscard]] std::int64_t unix_ms() const override { return now_ms; }
    [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override { return steady; }
  } clock;
  std::optional<Result<std::string>> announce;  // nothing: announcements off
  bool signed_in = true;
  // Declared after the clock and the state because its services point at both; it is therefore
  // destroyed before them.
  ListenerRouter router;

  void SetUp() override {
    RouterServices& s = router.services;
    s.emit = [this](std::string_view n, const Value& v) {
      emitted.push_back(std::string(n) + " " + json::write_json_compact(v));
    };
    s.publish = [this](std::string_view f) { frames.emplace_back(f); };
    s.clock = &clock;
    s.crash_log = [this](std::string_view a, std::string_view b) { crash.push_back(std::string(a) + ": " + std::string(b)); };
    s.state = &state;
    s.twitch_session = [this]() -> Result<ev::TwitchSession> {
      if (!signed_in) return fail("not connected to Twitch");
      return ev::TwitchSession{"cid", "tok", "1", "me"};
    };
    // Echoes the login it was asked for, so a test can see what the router looked up; "ghost" is
    // the one login that fails.
    s.user_card = [](const ev::TwitchSession&, std::string_view login) -> Result<Value> {
      if (login == "ghost") return fail("no such Twitch user: ghost");
      return Value{{"avatar", "a"}, {"game", "g"}, {"login", std::string(login)}, {"name", "N"}, {"url", "u"}};
    };
    s.set_uptime_started_at = [this](std::int64_t ms) { uptime.push_back(std::to_string(ms)); };
    s.push_sound = [this](const model::Sound& snd, const std::string& by) { sounds.push_back(snd.id + " by " + by); };
    // Reports before it returns, so the outcome is emitted ahead of whatever the router emits
    // after calling it.
    s.announce_go_live = [this](const std::string& login, std::function<void(const Result<std::string>&)> report) {
      if (!announce) return;
      rules.push_back("announce as " + login);
      report(*announce);
    };
    // The rule list is ignored: what gets recorded is that the router asked for a run, whatever
    // rules are configured.
    s.run_rules = [this](const std::string& kind, const Value& payload, const std::vector<model::Rule>&) {
      rules.push_back(kind + " " + json::write_json_compact(payload));
    };
    s.append_session_log = [this](const Value& v) { session_log.push_back(json::write_json_compact(v)); };
    s.tts_voice_id = [] { return std::string("general-voice"); };
    router.data_root = dir.path();
  }
  void route(ev::ListenerEvent e) { route_listener_event(router, std::move(e)); }
};

// A start that cannot be parsed falls back to the router's clock, here 1700000000000, and going
// offline sets the uptime to 0. The dashboard still gets the reported text unchanged, "garbage"
// included.
TEST_F(Router, StreamStateSetsTheUptimeAndPublishesSessionFrames) {
  route(ev::StreamOnline{"2024-05-01T18:30:05Z"});
  route(ev::StreamAlreadyLive{"garbage"});
  route(ev::StreamOffline{});
  EXPECT_THAT(uptime, ElementsAre("1714588205000", "1700000000000", "0"));
  EXPECT_THAT(frames, ElementsAre(R"({"startedAt":1714588205000,"t":"session"})",
                                  R"({"startedAt":1700000000000,"t":"session"})", R"({"startedAt":0,"t":"session"})"));
  EXPECT_THAT(rules, ElementsAre("stream_online {}", "stream_online {}", "stream_offline {}"));
  EXPECT_EQ(session_log.size(), 3u);
  EXPECT_THAT(emitted, ElementsAre(R"(listener {"kind":"stream_online","started_at":"2024-05-01T18:30:05Z"})",
                                   R"(listener {"kind":"stream_online","started_at":"garbage"})",
                                   R"(listener {"kind":"stream_offline"})"));
}

TEST_F(Router, GoLiveAnnouncesOnlyOnTwitchsOwnGoLiveWithTheLastLogin) {
  announce = Result<std::string>("posted to Discord");
  // Announcements are switched on here, so the missing one is due to the event kind. The same
  // start time is announced further down, which shows that finding a stream live does not count as
  // having announced it.
  route(ev::StreamAlreadyLive{"2024-05-01T18:30:05Z"});
  EXPECT_THAT(rules, ElementsAre("stream_online {}")) << "no announcement when found live";
  route(ev::Authorized{"first"});
  route(ev::Authorized{"streamer"});
  // Drops the lines of the two sign-ins, leaving just what the go-live produces.
  emitted.clear();
  route(ev::StreamOnline{"2024-05-01T18:30:05Z"});
  // Index 0 is the rule run of the stream found live; the announcement comes next, with the later
  // of the two logins.
  EXPECT_EQ(rules.at(1), "announce as streamer");
  EXPECT_THAT(emitted, ElementsAre(R"(listener {"kind":"status","text":"go-live announce: posted to Discord"})",
                                   R"(listener {"kind":"stream_online","started_at":"2024-05-01T18:30:05Z"})"));
  EXPECT_EQ(session_log.back(), R"({"kind":"stream_online","started_at":"2024-05-01T18:30:05Z"})");
  announce = Result<std::string>(std::unexpected(Error("webhook refused")));
  emitted.clear();
  // The empty start is not the one announced before, so a second announcement is attempted and its
  // failure shows up as an error event.
  route(ev::StreamOnline{""});
  EXPECT_EQ(emitted.at(0), R"(listener {"kind":"error","text":"announce failed: webhook refused"})");
}

// The start time identifies a stream: three reports with two different starts give two
// announcements, while the rules run three times.
TEST_F(Router, OneStreamIsAnnouncedOnceEvenWhenItsStartIsReportedAgain) {
  announce = Result<std::string>("posted to Discord");
  route(ev::Authorized{"streamer"});
  route(ev::StreamOnline{"2024-05-01T18:30:05Z"});
  route(ev::StreamOnline{"2024-05-01T18:30:05Z"});  // a listener restarted mid-stream
  route(ev::StreamOnline{"2024-05-02T18:00:00Z"});  // the next stream
  EXPECT_EQ(std::count(rules.begin(), rules.end(), "announce as streamer"), 2);
  EXPECT_EQ(std::count(rules.begin(), rules.end(), "stream_online {}"), 3) << "the rules still see every report";
}

TEST_F(Router, RedemptionPlaysTheSoundBoundToTheReward) {
  // s2 and s3 both match " hydrate  " once case and outer spaces are ignored, and the first in the
  // list wins, so one sound plays. s1 has an empty binding.
  ASSERT_TRUE(model::set_sounds(dir.path(), {{"s1", "Airhorn", "a.mp3", 80, "", ""},
                                             {"s2", "Water", "w.mp3", 80, "  HYDRATE ", ""},
                                             {"s3", "Water again", "w2.mp3", 80, "hydrate", ""}}));
  route(ev::Redemption{" hydrate  ", "Gus", "now"});
  route(ev::Redemption{"Hydrate!", "Ana", ""});
  // An empty reward must not match the empty binding of s1, or this redemption would play the
  // airhorn.
  route(ev::Redemption{"", "Bo", ""});
  EXPECT_THAT(sounds, ElementsAre("s2 by Gus"));
  EXPECT_EQ(rules.size(), 3u) << "an unmatched redemption still runs the rules";
  EXPECT_EQ(emitted.size(), 3u);
}

TEST_F(Router, RaidWritesTheBotRequestAndShowsTheCard) {
  // The request file keeps the login exactly as reported, also inside the url, whereas the card
  // lookup drops the leading @ signs and asks for "raider".
  route(ev::Raid{"Raider", "@@raider", 25});
  auto request = json::json_from_text(read_file(dir / "imported" / "shoutout-cmd.json").value()).value();
  EXPECT_EQ(json::write_json_compact(request),
            R"({"login":"@@raider","name":"Raider","nonce":1700000000000,"url":"https://www.twitch.tv/@@raider","viewers":25})");
  EXPECT_THAT(frames, ElementsAre(R"({"avatar":"a","game":"g","login":"raider","name":"N","nonce":1700000000000,"t":"shoutout","url":"u"})"));
  // The dashboard gets the same JSON as the overlay frame, before the raid event itself.
  EXPECT_EQ(emitted.at(0), "shoutout " + frames[0]);
  EXPECT_EQ(emitted.at(1), R"(listener {"event":"raid","kind":"fired"})");
  EXPECT_THAT(rules, ElementsAre(R"(raid {"name":"Raider","viewers":25})"));

  frames.clear();
  emitted.clear();
  // A new time gives a new nonce, which proves below that the file was written again and not left
  // over from the first raid.
  clock.now_ms += 5;
  route(ev::Raid{"Nobody", "", 3});
  auto empty = json::json_from_text(read_file(dir / "imported" / "shoutout-cmd.json").value()).value();
  EXPECT_EQ(empty["url"], "");
  EXPECT_EQ(empty["nonce"], 1700000000005);
  EXPECT_THAT(frames, IsEmpty()) << "no card without a login";

  // A failed lookup costs only the card: its error goes to the crash log and no frame is
  // published.
  route(ev::Raid{"Ghost", "ghost", 1});
  EXPECT_THAT(crash, ElementsAre("shoutout: no such Twitch user: ghost"));
  // Without a session there is no card, but the request is still written, as the viewer count of 2
  // shows.
  signed_in = false;
  route(ev::Raid{"Raider", "raider", 2});
  EXPECT_THAT(frames, IsEmpty()) << "signed out: only the request file";
  EXPECT_EQ(json::json_from_text(read_file(dir / "imported" / "shoutout-cmd.json").value()).value()["viewers"], 2);
}

// The power-up read-out, case by case, on fresh settings files.
struct PowerUpCase {
  std::string name;
  Value power_tts;                           // powertts.json
  std::optional<Value> moderation;           // moderation.json (none: missing file)
  std::vector<ev::PowerUp> earlier;          // read out before, same steady time unless `later_s`
  // Applied after the earlier read-outs and before the event under test.
  int later_s = 0;                           // seconds between the earlier ones and this one
  ev::PowerUp event;
  // A "say" case compares the whole published frame, so the voice and the spoken text are both
  // checked.
  std::string expect;  // "say <frame>" / "skip <reason>" / "none"
};

// Complete settings with the limits out of the way: any title, no minimum, no cooldown, the name
// spoken, no moderation. A case names just the keys it is about.
Value tts(Value overrides) {
  Value base{{"enabled", true}, {"match_name", ""}, {"voice_id", ""},      {"min_bits", 0},
             {"cooldown_secs", 0}, {"char_cap", 200}, {"say_name", true}, {"use_moderation", false}};
  for (auto& [k, v] : overrides.items()) base[k] = v;
  return base;
}

// The default reward id equals no match_name used below, so a match by id happens only where a
// case passes one.
ev::PowerUp up(std::string user, std::string text, std::string title = "Speak", std::int64_t bits = 100,
               std::string reward_id = "rid") {
  return ev::PowerUp{std::move(user), std::move(text), std::move(title), std::move(reward_id), Value::object(), bits};
}

TEST_F(Router, PowerUpReadOut) {
  // The padded, capitalised word still matches "heck" and "HECK", but not "hecking": words are
  // trimmed, compared without case and matched whole.
  const Value redact{{"enabled", true}, {"mode", "redact"}, {"words", {" Heck "}}};
  const Value skipping{{"enabled", true}, {"mode", "skip"}, {"words", {"heck"}}};
  // The cap counts characters and includes the dots: cap 10 keeps 7 letters plus "...", cap 2
  // leaves the bare dots, and cap 0 acts as 1. Five two-byte letters fit a cap of 5. Bits are
  // checked before the text, so a blank message with 5 bits is skipped for its bits. A cooldown of
  // 60 still blocks at 59 seconds and is over at 60. Masking keeps the word's length and the
  // punctuation after it.
  const std::vector<PowerUpCase> cases = {
      {"off", tts({{"enabled", false}}), {}, {}, 0, up("Ana", "hi"), "none"},
      {"spoken with the name", tts({}), {}, {}, 0, up("Ana", "  hi  "),
       R"(say {"t":"say","text":"Ana says: hi","voice_id":"general-voice"})"},
      {"own voice, no name", tts({{"voice_id", "v9"}, {"say_name", false}}), {}, {}, 0, up("Ana", "hi"),
       R"(say {"t":"say","text":"hi","voice_id":"v9"})"},
      {"empty viewer speaks the text alone", tts({}), {}, {}, 0, up("", "hi"),
       R"(say {"t":"say","text":"hi","voice_id":"general-voice"})"},
      {"match by title ignoring case", tts({{"match_name", "  Speak  "}}), {}, {}, 0, up("Ana", "hi", "SPEAK"),
       R"(say {"t":"say","text":"Ana says: hi","voice_id":"general-voice"})"},
      {"other title", tts({{"match_name", "Speak"}}), {}, {}, 0, up("Ana", "hi", "Shout", 100, "speak"), "none"},
      {"match by exact reward id", tts({{"match_name", "Speak"}}), {}, {}, 0, up("Ana", "hi", "Shout", 100, "Speak"),
       R"(say {"t":"say","text":"Ana says: hi","voice_id":"general-voice"})"},
      {"below min bits", tts({{"min_bits", 100}}), {}, {}, 0, up("Ana", "hi", "Speak", 99), "skip below min bits"},
      {"exactly min bits", tts({{"min_bits", 100}}), {}, {}, 0, up("Ana", "hi", "Speak", 100),
       R"(say {"t":"say","text":"Ana says: hi","voice_id":"general-voice"})"},
      {"bits before text", tts({{"min_bits", 100}}), {}, {}, 0, up("Ana", "   ", "Speak", 5), "skip below min bits"},
      {"only spaces", tts({}), {}, {}, 0, up("Ana", "   "), "skip no message text"},
      {"cooldown, same viewer in capitals", tts({{"cooldown_secs", 60}}), {}, {up("Ana", "one")}, 59,
       up("ANA", "two"), "skip cooldown"},
      {"cooldown over", tts({{"cooldown_secs", 60}}), {}, {up("Ana", "one")}, 60, up("ANA", "two"),
       R"(say {"t":"say","text":"ANA says: two","voice_id":"general-voice"})"},
      {"cooldown, another viewer", tts({{"cooldown_secs", 60}}), {}, {up("Ana", "one")}, 1, up("Bob", "two"),
       R"(say {"t":"say","text":"Bob says: two","voice_id":"general-voice"})"},
      {"redact a custom word", tts({{"use_moderation", true}}), redact, {}, 0, up("", "What the heck! HECK hecking"),
       R"(say {"t":"say","text":"What the ****! **** hecking","voice_id":"general-voice"})"},
      {"skip mode", tts({{"use_moderation", true}}), skipping, {}, 0, up("", "oh heck"), "skip filtered"},
      {"skip mode lets a clean message through", tts({{"use_moderation", true}}), skipping, {}, 0,
       up("", "oh hello"), R"(say {"t":"say","text":"oh hello","voice_id":"general-voice"})"},
      {"a filtered message still starts the viewer's cooldown",
       tts({{"use_moderation", true}, {"cooldown_secs", 60}}), skipping, {up("Ana", "oh heck")}, 1,
       up("Ana", "clean now"), "skip cooldown"},
      {"a filter switched off", tts({{"use_moderation", true}}), Value{{"enabled", false}, {"mode", "skip"}}, {}, 0,
       up("", "you retard"), R"(say {"t":"say","text":"you retard","voice_id":"general-voice"})"},
      {"built-in words without a file", tts({{"use_moderation", true}}), {}, {}, 0, up("", "you r3tard."),
       R"(say {"t":"say","text":"you ******.","voice_id":"general-voice"})"},
      {"no moderation", tts({{"use_moderation", false}}), skipping, {}, 0, up("", "you retard"),
       R"(say {"t":"say","text":"you retard","voice_id":"general-voice"})"},
      {"cap 10", tts({{"char_cap", 10}}), {}, {}, 0, up("", "abcdefghijklmnop"),
       R"(say {"t":"say","text":"abcdefg...","voice_id":"general-voice"})"},
      {"cap 2", tts({{"char_cap", 2}}), {}, {}, 0, up("", "abc"), R"(say {"t":"say","text":"...","voice_id":"general-voice"})"},
      {"cap 0 keeps one character", tts({{"char_cap", 0}}), {}, {}, 0, up("", "é"),
       R"(say {"t":"say","text":"é","voice_id":"general-voice"})"},
      {"cap counts characters", tts({{"char_cap", 5}}), {}, {}, 0, up("", "ééééé"),
       R"(say {"t":"say","text":"ééééé","voice_id":"general-voice"})"},
  };
  for (const auto& c : cases) {
    // The fixture is shared by the cases of this one test, so without this an earlier case's "Ana"
    // could put a later one into cooldown.
    state.power_tts_cooldowns.set({});
    ASSERT_TRUE(model::set_power_tts(dir.path(), c.power_tts)) << c.name;
    // Removed even when the case writes its own, because a missing file has a meaning: the
    // built-in words apply.
    std::filesystem::remove(model::moderation_settings_path(dir.path()));
    if (c.moderation) {
      ASSERT_TRUE(write_file_atomic(model::moderation_settings_path(dir.path()), c.moderation->dump()));
    }
    // Calls the read-out directly instead of routing, so the frames and emitted lines hold nothing
    // but its own results.
    for (const auto& e : c.earlier) speak_power_up(router, e);
    clock.steady += std::chrono::seconds(c.later_s);
    // The earlier read-outs leave frames and reports of their own; left in place they would be
    // taken for this event's outcome.
    frames.clear();
    emitted.clear();
    speak_power_up(router, c.event);
    std::string got = "none";
    if (!frames.empty()) got = "say " + frames.back();
    for (const auto& e : emitted) {
      // An emitted line is the event name, a space and the JSON, so parsing starts after the first
      // space.
      auto v = json::json_from_text(e.substr(e.find(' ') + 1)).value();
      // Overrides a "say" found above, so a power-up that is both spoken and reported as skipped
      // fails its case.
      if (v["kind"] == "powerup_skip") got = "skip " + v["reason"].get<std::string>();
      // Matches no expected text, so a report of speech without a published frame always fails.
      if (v["kind"] == "powerup_spoke" && frames.empty()) got = "spoke without a frame";
    }
    EXPECT_EQ(got, c.expect) << c.name;
  }
}

// The cap of 6 shortens the read-out to "hel...", three letters and the dots, while the rules get
// the full message. The spoken report leaves out the viewer's name, and the name does not use up
// the cap.
TEST_F(Router, PowerUpReportsAndLogsTheRawEvent) {
  ASSERT_TRUE(model::set_power_tts(dir.path(), tts({{"char_cap", 6}, {"use_moderation", false}})));
  auto e = up("Ana", "hello world", "Speak", 300);
  e.raw = Value{{"id", "x"}};
  route(e);
  // The raw event is logged ahead of the payload, which does not contain it.
  EXPECT_EQ(session_log.at(0), R"({"event":{"id":"x"},"kind":"powerup_raw"})");
  EXPECT_EQ(session_log.at(1), R"({"bits":300,"kind":"powerup","title":"Speak","user":"Ana"})");
  EXPECT_THAT(emitted, ElementsAre(R"(listener {"bits":300,"kind":"powerup_spoke","text":"hel...","title":"Speak","user":"Ana"})",
                                   R"(listener {"bits":300,"kind":"powerup","title":"Speak","user":"Ana"})"));
  EXPECT_THAT(rules, ElementsAre(R"(powerup {"bits":300,"message":"hello world","title":"Speak","user":"Ana"})"));
}

// These five kinds have no rule event, yet each is still logged and emitted once.
TEST_F(Router, EveryKindReachesTheLogAndTheDashboardOnlyEventsRunRules) {
  for (ev::ListenerEvent e : std::vector<ev::ListenerEvent>{ev::Status{"s"}, ev::DeviceCode{"c", "u"}, ev::Authorized{"l"},
                                                             ev::Subscribed{"t", "", true}, ev::ErrorReport{"e"}})
    route(e);
  EXPECT_EQ(session_log.size(), 5u);
  EXPECT_EQ(emitted.size(), 5u);
  EXPECT_THAT(rules, IsEmpty());
}

}  // namespace
}  // namespace gc::listener
