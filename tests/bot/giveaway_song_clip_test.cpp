// Giveaways (the dashboard's commands and the bot's entries), song requests and the clip command.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "bot/giveaway.hpp"
#include "session_harness.hpp"

namespace gc::bot_test {
namespace {

using namespace std::chrono_literals;

TEST(GiveawayCommands, set_draw_and_clear_write_the_file_and_publish_frames) {
  gc::test::TempDir tmp{"gc-bot-give"};
  const auto root = tmp.path();
  std::vector<json::Value> frames;
  // Collects the frames in place of the overlay, in the order they are sent.
  auto publish = [&](const json::Value& f) { frames.push_back(f); };
  // Before the file exists the default answer has no winner key. Once a giveaway was set, the key
  // is there with null.
  EXPECT_EQ(bot::get_giveaway(root), parse(R"({"keyword":"!enter","open":false,"prize":""})"));
  // The keyword is trimmed and lower-cased, while the prize stays as typed.
  ASSERT_TRUE(bot::set_giveaway(root, true, "  !ENTER ", " a hat ", publish));
  EXPECT_EQ(bot::get_giveaway(root), parse(R"({"open":true,"keyword":"!enter","prize":" a hat ","winner":null})"));
  EXPECT_EQ(json::write_json_compact(frames.back()),
            R"({"action":"open","keyword":"!enter","prize":" a hat ","t":"giveaway"})");
  // Closing still stores the prize it was given, which is why the draw below finds "x".
  ASSERT_TRUE(bot::set_giveaway(root, false, "", "x", publish));
  EXPECT_EQ(frames.size(), 1u) << "closing sends no frame";
  EXPECT_EQ(bot::get_giveaway(root)["keyword"], "!enter");
  SeededRandom random(3);
  EXPECT_EQ(bot::giveaway_draw(root, {" ", ""}, random, publish).error().message, "no entrants yet");
  // Blank names are left out, so " Bob " is the only candidate and wins whatever the random source
  // yields. The name is returned with its spaces.
  auto w = bot::giveaway_draw(root, {"  ", " Bob "}, random, publish);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, " Bob ");
  EXPECT_EQ(bot::get_giveaway(root), parse(R"({"open":false,"keyword":"!enter","prize":"x","winner":" Bob "})"));
  EXPECT_EQ(json::write_json_compact(frames.back()), R"({"action":"winner","name":" Bob ","t":"giveaway"})");
  // Removes the prize and the winner but keeps the keyword.
  bot::giveaway_clear(root, publish);
  EXPECT_EQ(bot::get_giveaway(root), parse(R"({"open":false,"keyword":"!enter","prize":"","winner":null})"));
  EXPECT_EQ(json::write_json_compact(frames.back()), R"({"action":"clear","t":"giveaway"})");
  // A name listed twice has two chances; every entrant can win.
  std::map<std::string, int> wins;
  // "b" fills two of three places, so about 100 wins for "a" and 200 for "b" are expected. The
  // bounds are loose enough to allow for chance.
  for (int i = 0; i < 300; ++i) ++wins[*bot::giveaway_draw(root, {"a", "b", "b"}, random, publish)];
  EXPECT_GT(wins["a"], 50);
  EXPECT_GT(wins["b"], wins["a"]);
}

TEST(GiveawayEntries, viewers_enter_once_per_giveaway_by_the_first_word) {
  SessionHarness h("{}");
  // Opened before the session starts. Passing nullptr means that no frame is published for it.
  ASSERT_TRUE(bot::set_giveaway(h.root(), true, "!Enter", "hat", nullptr));
  h.session();
  // Bob counts once, since names are compared without case. Carl's first word is "i", so he is not
  // entered.
  h.say("Bob", "!ENTER please");
  h.say("bob", "!enter");
  h.say("Carl", "i want to !enter");
  h.say("Dana", "!enter");
  std::vector<std::string> entered;
  for (const auto& f : h.frames)
    if (f.value("action", "") == "entry") entered.push_back(f.value("user", ""));
  EXPECT_EQ(entered, (std::vector<std::string>{"Bob", "Dana"}));
  // A new giveaway starts with nobody entered.
  ASSERT_TRUE(bot::set_giveaway(h.root(), true, "!join", "cap", nullptr));
  // Puts the file time clearly apart from the first write. The clock then has to move on as well
  // before the session looks at the file again.
  fs::last_write_time(bot::giveaway_json_path(h.root()), fs::file_time_type::clock::now() + 1h);
  h.clock.advance(1s);
  h.frames.clear();
  h.say("Bob", "!join");
  ASSERT_EQ(h.frames.size(), 1u);
  EXPECT_EQ(json::write_json_compact(h.frames[0]), R"({"action":"entry","t":"giveaway","user":"Bob"})");
}

TEST(SongRequests, links_become_queue_frames) {
  EXPECT_EQ(bot::parse_youtube_video_id("dQw4w9WgXcQ"), "dQw4w9WgXcQ");
  struct Case {
    const char* link;
    std::optional<std::string> id;
  };
  // An id has exactly 11 characters, so 10 and 12 are refused, and a dot is not allowed in it. In
  // a link it may be followed by "?" or "&", but "#" right after it is refused.
  const std::vector<Case> cases = {
      {"https://youtu.be/dQw4w9WgXcQ?t=42", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=x", "dQw4w9WgXcQ"},
      {"https://youtube.com/shorts/dQw4w9WgXcQ?feature=share", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/embed/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ#t=1", std::nullopt},
      {"dQw4w9WgXc", std::nullopt},
      {"dQw4w9WgXcQQ", std::nullopt},
      {"dQw4w9.gXcQ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(bot::parse_youtube_video_id(c.link), c.id);
  }
  // The prefix is "?" although the command is written as "!sr", so viewers type "?sr". The custom
  // "skip" has the same name as the moderators' song command.
  SessionHarness h(R"({"prefix":"?","song_requests":{"enabled":true,"command":"!sr"},
                       "commands":[{"trigger":"skip","response":"custom skip"}]})");
  h.say("Bob", "?SR    https://youtu.be/dQw4w9WgXcQ");
  EXPECT_EQ(h.only_reply(), "\U0001F3B5 Added to the queue, Bob!");
  EXPECT_EQ(json::write_json_compact(h.frames.back()), R"({"action":"add","by":"Bob","id":"dQw4w9WgXcQ","t":"song"})");
  // A word after the link spoils the request.
  h.say("Bob", "?sr https://youtu.be/dQw4w9WgXcQ please");
  const std::string reject = h.only_reply();
  EXPECT_EQ(reject, "Send a YouTube link, e.g. !sr https://youtu.be/\u2026");
  // Counted in bytes: 47 plain characters plus 3 for the ellipsis in UTF-8.
  EXPECT_EQ(reject.size(), 50u);
  h.say("Bob", "?skip");
  EXPECT_EQ(h.only_reply(), "custom skip") << "viewers' skip passes on";
  h.mod_says("Mia", "?SongClear");
  EXPECT_EQ(h.only_reply(), "\U0001F9F9 Cleared the song queue.");
  EXPECT_EQ(json::write_json_compact(h.frames.back()), R"({"action":"clear","by":"Mia","id":"","t":"song"})");
  // The same word that gave Bob the custom reply skips the song when a moderator writes it, and
  // the custom command stays silent.
  h.mod_says("Mia", "?skip");
  EXPECT_EQ(h.only_reply(), "\u23ED\uFE0F Skipped.");
  // The rejected request is listed as "songrequest" too, and the two skips are told apart as
  // "skip" and "songskip".
  EXPECT_EQ(h.replied_triggers(), (std::vector<std::string>{"songrequest", "songrequest", "skip", "songclear",
                                                            "songskip"}));
}

TEST(Clip, one_channel_wide_cooldown_and_short_reasons_in_chat) {
  // A cooldown of 0 means 30 seconds here, as the steps of 29.9s and 0.1s show, and a blank reply
  // selects the built-in text.
  SessionHarness h(R"({"clips":{"enabled":true,"command":"!clip","cooldown":0,"reply":"  "}})");
  int made = 0;
  bool live = true;
  // Holds made and live by reference, so the test can count the calls and go off-air between two
  // of them.
  h.twitch.clip = [&]() -> Result<std::string> {
    ++made;
    if (!live) return fail("Twitch didn't return a clip \u2014 are you live? (clips can't be made off-air)");
    return std::string("https://clips.twitch.tv/Abc");
  };
  h.say("Bob", "!CLIP now");
  EXPECT_EQ(h.only_reply(), "\U0001F4CE Clip by Bob! https://clips.twitch.tv/Abc");
  EXPECT_EQ(h.events.back(), bot::BotEvent::clip("https://clips.twitch.tv/Abc"));
  h.clock.advance(29900ms);
  h.mod_says("Mia", "!clip");
  EXPECT_TRUE(h.replies().empty()) << "one cooldown for everyone, moderators included";
  h.clock.advance(100ms);
  live = false;
  h.say("Carl", "!clip");
  // Chat gets the first 60 characters of the reason, which cuts it off after "can't be ". The
  // event keeps the full text.
  EXPECT_EQ(h.only_reply(), "Couldn't clip right now (Twitch didn't return a clip \u2014 are you live? (clips can't be ).");
  EXPECT_EQ(h.events.back(),
            bot::BotEvent::error("clip: Twitch didn't return a clip \u2014 are you live? (clips can't be made off-air)"));
  h.clock.advance(10s);
  h.say("Carl", "!clip");
  EXPECT_TRUE(h.replies().empty()) << "a failed attempt starts the cooldown too";
  // One call at the start and one after 30 seconds. The two attempts inside a cooldown did not
  // reach Twitch.
  EXPECT_EQ(made, 2);
  EXPECT_EQ(bot::error_first_line("a\r\nb"), "a");
}

// Twitch makes a clip seconds after the request and the program looks for it up to a minute: chat goes on meanwhile,
// moderation included, and the link is told once the clip exists.
TEST(Clip, the_wait_for_the_clip_holds_up_neither_chat_nor_moderation) {
  SessionHarness h(R"({"clips":{"enabled":true,"command":"!clip","cooldown":0},"commands":[{"trigger":"x","response":"y"}]})");
  h.twitch.clip = []() -> Result<std::string> { return std::string("https://clips.twitch.tv/Abc"); };
  h.write_chatmod(R"({"enabled":true})");
  // The fake Twitch now stores clip jobs in held_clips, so the test decides when one runs.
  h.twitch.hold_clips = true;
  h.say("Bob", "!clip");
  h.say("Eve", "VISIT EVIL.EXAMPLE");
  h.mod_says("Ann", "!x");
  EXPECT_EQ(h.replies(), (std::vector<std::string>{"@Eve \u2014 links aren't allowed", "y"}));
  EXPECT_EQ(h.twitch.deleted.size(), 1u) << "a moderation call does not queue behind the clip";
  ASSERT_EQ(h.twitch.held_clips.size(), 1u);
  // Runs the job away from the session's thread. It is joined before wake(), so the result is
  // ready when the session posts it.
  std::thread worker(h.twitch.held_clips.front());
  worker.join();
  h.session().wake();
  EXPECT_EQ(h.only_reply(), "\U0001F4CE Clip by Bob! https://clips.twitch.tv/Abc");
  EXPECT_EQ(h.events.back(), bot::BotEvent::clip("https://clips.twitch.tv/Abc"));
}

// Hosts, server answers and paths stay out of public chat; the dashboard's event has the whole text.
TEST(Clip, failures_say_a_fixed_reason_in_chat_and_everything_on_the_dashboard) {
  struct Case {
    bool signed_in;
    std::string sign_in_error;
    std::string clip_error;
    std::string reason;
  };
  // The plain "not connected" text may go to chat as it is. Other sign-in errors and failed clip
  // requests are each replaced by one fixed phrase.
  const std::vector<Case> cases = {
      {false, "not connected to Twitch", "", "not connected to Twitch"},
      {false, "https://id.twitch.tv: status code 400\n{\"message\":\"Invalid refresh token\"}", "",
       "Twitch sign-in failed"},
      {false, "could not write /home/me/.local/share/gc-auth.json.tmp: No space left on device", "",
       "Twitch sign-in failed"},
      {true, "", "https://api.twitch.tv: status code 503", "Twitch clip request failed"},
      {true, "", "https://api.twitch.tv: Connection Failed: Could not connect to server", "Twitch clip request failed"},
  };
  for (const Case& c : cases) {
    // A new harness for each row, since the cooldown of one failed attempt would silence the next.
    SessionHarness h(R"({"clips":{"enabled":true}})");
    h.twitch.signed_in = c.signed_in;
    h.twitch.sign_in_error = c.sign_in_error;
    h.twitch.clip = [&c]() -> Result<std::string> { return fail(c.clip_error); };
    h.say("Bob", "!clip");
    const std::string whole = c.signed_in ? c.clip_error : c.sign_in_error;
    EXPECT_EQ(h.only_reply(), "Couldn't clip right now (" + c.reason + ").") << whole;
    EXPECT_EQ(h.events.back(), bot::BotEvent::error("clip: " + whole));
  }
}

}  // namespace
}  // namespace gc::bot_test
