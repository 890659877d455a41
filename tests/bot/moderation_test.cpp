// The chat filter: its checks, the host rule for links, the strike ladder, and what a moderated line misses.
#include "bot/moderation_state.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "session_harness.hpp"

namespace gc::bot_test {
namespace {

using namespace std::chrono_literals;

// Default settings with the filter switched on. Cases that change nothing else are therefore tests
// of the default limits, and moving a default can break them.
model::Moderation on() {
  model::Moderation m = model::default_moderation();
  m.enabled = true;
  return m;
}

TEST(ModerationChecks, first_failing_check_decides) {
  struct Case {
    const char* label;
    std::string text;
    // Handed to the check as a number; the text is not searched for emote names.
    std::uint32_t emotes;
    std::function<void(model::Moderation&)> tweak;
    // Empty when the message passes, otherwise the exact words the viewer is told.
    std::optional<std::string> reason;
  };
  auto none = [](model::Moderation&) {};
  // Capitals are judged from twelve letters on: eleven pass even when all are capitals, and the
  // digits beside them do not make up the number. The share is refused on reaching the limit (80
  // of 100), whereas length and emote count are refused only above theirs. Length counts code
  // points, so a four-byte emoji and nine letters make 10. A banned phrase is trimmed, ignores
  // case and matches inside words, while a single banned word needs boundaries. For links only the
  // host counts, not a user part before @ or a path after it.
  const std::vector<Case> cases = {
      {"only white space", " \t ", 0, none, std::nullopt},
      {"five capitals are too short to judge", "HELLO", 0, none, std::nullopt},
      {"all caps", "THIS IS ALL CAPS", 0, none, "too many caps"},
      {"exactly 80 percent", std::string(80, 'A') + std::string(20, 'b'), 0, none, "too many caps"},
      {"79 percent", std::string(79, 'A') + std::string(21, 'b'), 0, none, std::nullopt},
      {"twelve letters, ten capitals", "ABCDEFGHIJkl", 0, none, "too many caps"},
      {"digits are not letters", "ABCDEFGHIJK 12345678", 0, none, std::nullopt},
      {"seven marks are not judged", "!!!!!!!", 0, none, std::nullopt},
      {"eight marks", "!!!!!!!!", 0, none, "too many symbols"},
      {"length 11 of 10", "abcdefghijk", 0, [](model::Moderation& m) { m.max_length = 10; }, "message too long"},
      {"length 10 of 10", "abcdefghij", 0, [](model::Moderation& m) { m.max_length = 10; }, std::nullopt},
      {"one code point is one character", "\xF0\x9F\x98\x80" "bcdefghij", 0,
       [](model::Moderation& m) { m.max_length = 10; }, std::nullopt},
      {"repeat 4 of 3", "baaaad", 0, [](model::Moderation& m) { m.max_repeat = 3; }, "spam"},
      {"spaces repeat too", "a    b", 0, [](model::Moderation& m) { m.max_repeat = 3; }, "spam"},
      {"emotes", "Kappa Kappa Kappa", 3, [](model::Moderation& m) { m.max_emotes = 2; }, "too many emotes"},
      {"exactly the emote limit", "Kappa Kappa", 2, [](model::Moderation& m) { m.max_emotes = 2; }, std::nullopt},
      {"no emote limit", "Kappa Kappa Kappa", 3, [](model::Moderation& m) { m.max_emotes = 0; }, std::nullopt},
      {"phrase inside words", "carefree vbucks", 0,
       [](model::Moderation& m) { m.banned_words = {"  ", " Free VBucks "}; }, "banned word"},
      {"word at a boundary", "SCAM!!", 0, [](model::Moderation& m) { m.banned_words = {"scam"}; }, "banned word"},
      {"word inside a longer word", "scams", 0, [](model::Moderation& m) { m.banned_words = {"scam"}; }, std::nullopt},
      {"a built-in term", "you retard", 0, none, "blocked term"},
      {"built-in terms off", "you retard", 0, [](model::Moderation& m) { m.block_slurs = false; }, std::nullopt},
      {"a link before caps", "LOOK AT EVIL.COM NOW PLEASE", 0, none, "links aren't allowed"},
      {"a permitted host", "see https://www.twitch.tv/alice", 0, none, std::nullopt},
      {"a permitted short link", "youtu.be/abc", 0, none, std::nullopt},
      {"a permitted name elsewhere in the link", "https://twitch.tv.evil.example/login", 0, none,
       "links aren't allowed"},
      {"a permitted name as the user part", "http://twitch.tv@evil.example", 0, none, "links aren't allowed"},
      {"a permitted name in the path", "evil.example/youtube.com", 0, none, "links aren't allowed"},
      {"version numbers are not links", "v1.2.3 a.b ...com", 0, none, std::nullopt},
      {"capital WWW", "WWW.EXAMPLE", 0, [](model::Moderation& m) { m.max_caps_pct = 0; }, "links aren't allowed"},
      {"scheme without a dot", "http://x", 0, none, "links aren't allowed"},
      {"a sentence ending in a permitted host", "follow me on twitch.tv.", 0, none, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Fresh settings for each case, so one tweak cannot leak into the next.
    model::Moderation m = on();
    c.tweak(m);
    EXPECT_EQ(bot::moderate_message(c.text, c.emotes, m), c.reason);
  }
}

TEST(ModerationChecks, blocked_terms_file_holds_the_reviewed_list) {
  const auto& terms = bot::blocked_terms();
  // The count is exact, so adding or removing a term means changing it here too. A blank entry
  // fails the length check below, and a capital, space or digit fails the letter check.
  EXPECT_EQ(terms.size(), 14u);
  for (const auto& t : terms) {
    EXPECT_GE(t.size(), 3u) << t;
    EXPECT_LE(t.size(), 7u) << t;
    for (char c : t) EXPECT_TRUE(c >= 'a' && c <= 'z') << t;
  }
}

TEST(ModerationLadder, strikes_escalate_within_the_window_and_start_over_after_it) {
  bot::ModerationState state;
  state.settings = on();
  ManualClock clock{1'700'000'000'000};
  // The user and the text stay the same in every call, so the outcome depends only on the clock,
  // the strikes kept in `state`, the three flags and the settings.
  auto decide = [&](bool privileged = false, bool vip = false, bool sub = false) {
    return bot::moderation_decision(state, "bob", "THIS IS ALL CAPS", 0, privileged, vip, sub, clock.steady_now());
  };
  using K = bot::ModerationAction::Kind;
  EXPECT_EQ(decide().kind, K::remove);
  // Exactly 1800 s after the first strike still counts as within the window, so the second strike
  // brings the first timeout.
  clock.advance(1800s);
  EXPECT_EQ(decide(), (bot::ModerationAction{K::timeout, "too many caps", 600}));
  clock.advance(100s);
  // This is 1900 s after the first strike but 100 s after the second, and the ladder still climbs:
  // the window runs from the latest strike. The fourth strike repeats the last step, as there is
  // no higher one.
  EXPECT_EQ(decide().seconds, 1800u);
  EXPECT_EQ(decide().seconds, 1800u);
  clock.advance(1801s);
  EXPECT_EQ(decide().kind, K::remove) << "more than the window after the last strike";
  EXPECT_EQ(decide(true).kind, K::none);
  EXPECT_EQ(decide(false, true).kind, K::none);
  // The removal above was strike one, so a subscriber's line is strike two and earns a timeout.
  EXPECT_EQ(decide(false, false, true).kind, K::timeout) << "subscribers are examined unless exempt";
  state.settings.exempt_subs = true;
  EXPECT_EQ(decide(false, false, true).kind, K::none);
  // With no timeout steps configured, even a repeated offence is only removed.
  state.settings.timeouts.clear();
  EXPECT_EQ(decide().kind, K::remove);
}

TEST(ModerationInSession, a_moderated_line_goes_no_further) {
  // Greeting, points and a command are all switched on, and the line below could set off each of
  // them: it is marked as a first message and starts with !x. The exact list of replies then
  // proves that only the warning was sent.
  SessionHarness h(R"({"greet":{"enabled":true},"loyalty":{"enabled":true},"commands":[{"trigger":"x","response":"y"}]})");
  h.write_chatmod(R"({"enabled":true})");
  h.say("Bob", "!x VISIT EVIL.EXAMPLE", "first-msg=1");
  EXPECT_EQ(h.twitch.deleted, std::vector<std::string>{"m1"});
  EXPECT_EQ(h.replies(), std::vector<std::string>{"@Bob \u2014 links aren't allowed"});
  ASSERT_FALSE(h.events.empty());
  EXPECT_EQ(h.events.back(), bot::BotEvent::status("moderation: deleted Bob \u2014 links aren't allowed"));
  EXPECT_TRUE(h.replied_triggers().empty());
  // A second strike within the window, so this time the user is timed out by id instead of the
  // message being deleted.
  h.clock.advance(10s);
  h.say("Bob", "VISIT EVIL.EXAMPLE");
  EXPECT_EQ(h.twitch.timeouts, (std::vector<std::pair<std::string, std::uint32_t>>{{"u-Bob", 600}}));
  // Time enough passes and the session is woken, so that points awarded to Bob would have had a
  // chance to reach the file.
  h.clock.advance(400s);
  h.session().wake();
  EXPECT_FALSE(fs::exists(bot::points_json_path(h.root()))) << "moderated lines earn nothing";
}

// A moderation call may wait out Twitch's rate limit: the reading thread goes on, and the outcome (status and the
// warning in chat) is told once the call is done.
TEST(ModerationInSession, the_call_runs_away_from_the_reading_thread) {
  SessionHarness h(R"({"commands":[{"trigger":"x","response":"y"}]})");
  h.write_chatmod(R"({"enabled":true})");
  h.twitch.hold_moderation = true;
  h.say("Bob", "VISIT EVIL.EXAMPLE");
  h.mod_says("Ann", "!x");
  EXPECT_EQ(h.replies(), std::vector<std::string>{"y"}) << "the next line is served while the call waits";
  ASSERT_EQ(h.twitch.held.size(), 1u);
  std::thread worker(h.twitch.held.front());
  // Joining first makes it certain that the call is finished before its results are read here.
  worker.join();
  EXPECT_EQ(h.twitch.deleted, std::vector<std::string>{"m1"});
  // The deletion is already done at this point, but the session reports it and warns in chat only
  // when it next wakes on its own thread.
  h.session().wake();
  EXPECT_EQ(h.events.back(), bot::BotEvent::status("moderation: deleted Bob \u2014 links aren't allowed"));
  EXPECT_EQ(h.replies(), std::vector<std::string>{"@Bob \u2014 links aren't allowed"});
}

TEST(ModerationInSession, the_program_runs_moderation_calls_on_a_thread_of_their_own) {
  std::promise<std::thread::id> ran;
  std::promise<void> release;
  // Shared, because the lambda takes its own copy, which a plain future does not allow. The
  // waiting call thus does not lean on a local of this test.
  std::shared_future<void> released = release.get_future().share();
  // Were the call run on the caller's thread, it would wait for a release that comes only further
  // down, and the test would hang here.
  bot::default_twitch_access().run_moderation([&ran, released] {
    ran.set_value(std::this_thread::get_id());
    released.wait();
  });
  auto on = ran.get_future();
  const std::thread::id worker = on.get();  // the caller was not held by the waiting call
  release.set_value();
  EXPECT_NE(worker, std::this_thread::get_id());
}

// The emote count comes from the line's tag; a line with exactly the limit goes on to the commands.
TEST(ModerationInSession, a_line_with_exactly_the_emote_limit_passes) {
  struct Case {
    const char* emotes_tag;
    bool moderated;
  };
  // The text has three emote names in every case, and only the tag differs. Each range in it is
  // one use: 0-4 and 6-10 make 2, which is the limit, and 12-16 of a second emote makes 3, one too
  // many. An empty tag counts as none.
  for (const Case c : {Case{"emotes=25:0-4,6-10", false}, Case{"emotes=25:0-4,6-10/354:12-16", true},
                       Case{"emotes=", false}}) {
    SCOPED_TRACE(c.emotes_tag);
    SessionHarness h(R"({"commands":[{"trigger":"x","response":"y"}]})");
    // With the warning off, a moderated line leaves no reply at all, so a "y" can only come from
    // the command.
    h.write_chatmod(R"({"enabled":true,"max_emotes":2,"warn_in_chat":false})");
    h.say("Bob", "!x Kappa Kappa Kappa", c.emotes_tag);
    EXPECT_EQ(h.twitch.deleted.size(), c.moderated ? 1u : 0u);
    EXPECT_EQ(h.replies(), c.moderated ? std::vector<std::string>{} : std::vector<std::string>{"y"});
  }
}

// The streamer decides whether the bot says why in chat; Twitch acts either way.
TEST(ModerationInSession, the_note_in_chat_follows_warn_in_chat) {
  for (const bool warn : {true, false}) {
    SCOPED_TRACE(warn ? "warn_in_chat" : "quiet");
    // A new session on each pass, so Bob's line is a first strike both times and is deleted, not
    // answered with a timeout.
    SessionHarness h(R"({"commands":[{"trigger":"x","response":"y"}]})");
    h.write_chatmod(std::string(R"({"enabled":true,"warn_in_chat":)") + (warn ? "true" : "false") + "}");
    h.say("Bob", "!x VISIT EVIL.EXAMPLE");
    EXPECT_EQ(h.twitch.deleted, std::vector<std::string>{"m1"});
    EXPECT_EQ(h.replies(), warn ? std::vector<std::string>{"@Bob \u2014 links aren't allowed"}
                                : std::vector<std::string>{});
    ASSERT_FALSE(h.events.empty());
    // The status for the streamer is the same with or without the note in chat.
    EXPECT_EQ(h.events.back(), bot::BotEvent::status("moderation: deleted Bob \u2014 links aren't allowed"));
  }
}

TEST(ModerationInSession, failures_are_reported_and_the_line_is_still_dropped) {
  SessionHarness h(R"({"commands":[{"trigger":"x","response":"y"}]})");
  h.write_chatmod(R"({"enabled":true,"warn_in_chat":false})");
  // Without a sign-in the action cannot be attempted, and the error carries the reason the sign-in
  // gave.
  h.twitch.signed_in = false;
  h.say("Bob", "!x EVIL.EXAMPLE");
  EXPECT_EQ(h.events.back(),
            bot::BotEvent::error("moderation: no valid Twitch session (not connected to Twitch) -- reconnect Twitch"));
  h.twitch.signed_in = true;
  // Now the sign-in works but Twitch refuses the action itself, which is reported in different
  // words.
  h.twitch.helix_fails = true;
  h.say("Bob", "!x EVIL.EXAMPLE");
  EXPECT_EQ(h.events.back(), bot::BotEvent::error("moderation action failed: https://api.twitch.tv: status code 403"));
  // Neither line got its "y": a failed action does not let the message through to the commands.
  EXPECT_TRUE(h.replies().empty());
  // A harmless line is answered as usual, so the failures have not stopped the session from
  // serving chat.
  h.say("Bob", "!x fine");
  EXPECT_EQ(h.only_reply(), "y");
}

TEST(ModerationSettings, the_bot_rereads_chatmod_json_by_its_time_and_keeps_the_last_good_settings) {
  SessionHarness h(R"({"commands":[{"trigger":"x","response":"y"}]})");
  h.write_chatmod(R"({"enabled":true})");
  h.say("bob", "!x EVIL.EXAMPLE");
  EXPECT_TRUE(h.replies().size() == 1 && h.twitch.deleted.size() == 1);
  // The key appears twice, and a reader that took the last value would switch the filter off. That
  // the next line is still moderated shows the whole file was refused.
  h.write_chatmod(R"({"enabled":true,"enabled":false})");  // does not read: the last settings stay
  h.say("bob", "!x EVIL.EXAMPLE");
  // Deletions and timeouts are added up because the first offence is deleted and the second, a
  // strike later, is a timeout: 1 + 1 = 2.
  EXPECT_EQ(h.twitch.deleted.size() + h.twitch.timeouts.size(), 2u);
  // A readable file takes effect again after the bad one, and with the filter off the same line
  // reaches the command.
  h.write_chatmod(R"({"enabled":false})");
  h.say("bob", "!x EVIL.EXAMPLE");
  EXPECT_EQ(h.replies().back(), "y");
}

}  // namespace
}  // namespace gc::bot_test
