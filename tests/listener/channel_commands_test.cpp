/*
 * Runs the channel commands (live viewers, chat lockdown, stream info, delay, shoutout, sign-out)
 * against a fake Twitch server and compares their answers, error texts and sent requests with
 * exact strings. The sign-in travels through a token file under a temporary data root: a test
 * stores, spoils or removes it, and the command called next finds it by that root. The fake keeps
 * a record of the requests it received, and tests take entries out of it in the order sent, so a
 * check must account for requests left by earlier calls in the same test. Where a time enters the
 * result, a clock moved by hand supplies it.
 */
#include "listener/channel_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/data_root.hpp"
#include "base/files.hpp"
#include "common/temp_dir.hpp"
#include "listener/twitch_fake.hpp"
#include "common/piece_state.hpp"
#include "listener/listener_state.hpp"

namespace gc::listener {
namespace {

using json::Value;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so no token file or fake carries over from
// one test to the next. Members are destroyed in reverse order, so the fake goes down before the
// directory is removed.
struct ChannelCommands : ::testing::Test {
  test::TempDir dir{"gc-channel-commands"};
  std::unique_ptr<TwitchFake> fake;

  // The fake with a signed-in streamer (or none) in the data root.
  void start(bool signed_in, Value live = Value()) {
    fake.reset();  // its endpoints go back before the next fake's are put in
    // The accepted token is the one start(true) stores below, so a signed-in test begins with a
    // sign-in that needs no renewal. The extra braces around the user make an array holding one
    // object; with one pair fewer the JSON would be the user object itself.
    fake = std::make_unique<TwitchFake>(Value{{"access_tokens", {"tok"}},
                                              {"live", live},
                                              {"channel", {{"title", "T"}, {"game_id", "33"}, {"game_name", "Chess"},
                                                           {"delay", 4}}},
                                              {"users", {{{"id", "5"}, {"login", "pal"}, {"display_name", "Pal"}}}}});
    ASSERT_TRUE(fake->ok());
    if (signed_in) {
      // The file is written only for a signed-in start. start(false) does not remove a pair stored
      // earlier in the same test, so the signed-out checks have to come first.
      ASSERT_TRUE(save_twitch_tokens(token_file_path(dir.path()), {"tok", "r"}));
    }
  }
  std::vector<std::string> helix_requests() {
    std::vector<std::string> out;
    for (const auto& r : fake->unclaimed_requests())
      if (r.find("/helix/") != std::string::npos) out.push_back(r);
    return out;
  }
};

// While Twitch's token host is down, a command that needs the sign-in says so, not "connect Twitch first": the saved
// sign-in is still there and is tried again.
TEST_F(ChannelCommands, AnOutageOfTheTokenHostIsSaidAsItIs) {
  // No pair is stored here because the test needs one that the fake does not list among its
  // accepted tokens.
  start(false);
  // A token Twitch no longer takes, and a token host that answers 503: the refresh cannot get through.
  ASSERT_TRUE(save_twitch_tokens(token_file_path(dir.path()), {"stale", "r"}));
  // The number is how many token requests fail. It has to outlast the attempts of one command, or
  // a later attempt would be answered and the message would be a different one.
  ASSERT_TRUE(fake->command(Value{{"outage", 50}}));
  auto info = get_stream_info(dir.path());
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message, kTwitchNotAnswering);
}

TEST_F(ChannelCommands, LiveViewersAsksOnlyWhatIsFilledIn) {
  start(false);
  std::vector<std::string> asked;
  // The two lookups write down what they are asked, so the test can tell a count that was never
  // requested from one that was requested and came back unknown.
  OtherViewerCounts others{[&](std::string_view slug) {
                             asked.push_back("kick " + std::string(slug));
                             return std::optional<std::uint64_t>(7);
                           },
                           [&](std::string_view in, std::string_view key) {
                             asked.push_back("youtube " + std::string(in) + "/" + std::string(key));
                             // An empty optional is an unknown count: it shows as null in the
                             // answer and adds nothing to the total.
                             return std::optional<std::uint64_t>();
                           }};
  // A YouTube channel without a key is not enough to ask with; the second call below covers the
  // reverse, a key with a blank channel, and a Kick slug made of spaces alone.
  auto none = live_viewers(dir.path(), "", std::nullopt, std::string("x"), std::nullopt, others);
  EXPECT_EQ(json::write_json_compact(none), R"({"kick":null,"total":0,"twitch":null,"youtube":null})");
  EXPECT_EQ(json::write_json_compact(live_viewers(dir.path(), " ", std::string("   "), std::string(" "),
                                                  std::string("k"), others)),
            R"({"kick":null,"total":0,"twitch":null,"youtube":null})");
  EXPECT_TRUE(asked.empty()) << "blank fields ask nobody";

  start(true, {{"started_at", "2024-05-01T18:30:05Z"}, {"viewer_count", 17}});
  // The slug keeps its outer spaces on the way to the lookup. That is why the expected line has
  // two spaces after "kick": one from the recorded prefix and one from the slug itself.
  auto all = live_viewers(dir.path(), "", std::string(" slug "), std::string("chan"), std::string("key"), others);
  // The total adds the known counts only: 17 from Twitch and 7 from Kick make 24, while YouTube
  // was asked and stays null.
  EXPECT_EQ(json::write_json_compact(all), R"({"kick":7,"total":24,"twitch":17,"youtube":null})");
  EXPECT_THAT(asked, ElementsAre("kick  slug ", "youtube chan/key"));
}

TEST_F(ChannelCommands, LockdownOpensTheSessionBeforeLookingAtTheMode) {
  start(false);
  // The mode is invalid too, yet the error speaks of the sign-in, which shows that the session is
  // opened before the mode is read.
  auto unknown = chat_lockdown(dir.path(), "", "party", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "connect Twitch first: not connected to Twitch");

  start(true);
  struct Case {
    std::string mode;
    std::optional<std::uint32_t> minutes;
    std::string answer, body;
  };
  // Every request names all three switches, so turning one mode on turns the other two off.
  // Missing minutes become a duration of 0 for followers; for subs the 10 is ignored and the
  // duration field is left out of the body altogether.
  const std::vector<Case> cases = {
      {"followers", std::nullopt, "followers-only chat on",
       R"({"emote_mode":false,"follower_mode":true,"follower_mode_duration":0,"subscriber_mode":false})"},
      {"followers", 10, "followers-only chat on",
       R"({"emote_mode":false,"follower_mode":true,"follower_mode_duration":10,"subscriber_mode":false})"},
      {"subs", 10, "subscribers-only chat on", R"({"emote_mode":false,"follower_mode":false,"subscriber_mode":true})"},
      {"emote", std::nullopt, "emote-only chat on",
       R"({"emote_mode":true,"follower_mode":false,"subscriber_mode":false})"},
      {"off", std::nullopt, "lockdown lifted", R"({"emote_mode":false,"follower_mode":false,"subscriber_mode":false})"},
  };
  for (const auto& c : cases) {
    auto answer = chat_lockdown(dir.path(), "  ", c.mode, c.minutes);
    ASSERT_TRUE(answer) << c.mode << ": " << answer.error().message;
    EXPECT_EQ(*answer, c.answer);
    // request() hands out the recorded requests one at a time, so each pass compares the request
    // of its own command.
    auto sent = fake->request("/helix/chat/settings");
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["body"], c.body) << c.mode;
  }
  // Mode names are matched with their case, so "Subs" is not "subs". With a valid session the
  // error is now about the mode.
  auto capital = chat_lockdown(dir.path(), "", "Subs", std::nullopt);
  ASSERT_FALSE(capital);
  EXPECT_EQ(capital.error().message, "unknown lockdown mode: Subs");
}

TEST_F(ChannelCommands, StreamInfoTitleAndSearch) {
  start(false);
  EXPECT_EQ(search_stream_categories(dir.path(), "   "), Value::array()) << "blank query: no login needed";
  // These three commands share this wording, which differs from the text chat_lockdown gives for
  // the same missing sign-in.
  const std::string session_text = "connect Twitch first (Setup → Go live)";
  auto info_out = get_stream_info(dir.path());
  ASSERT_FALSE(info_out);
  EXPECT_EQ(info_out.error().message, session_text);
  auto title_out = update_stream_title(dir.path(), "", "");
  ASSERT_FALSE(title_out) << "the session comes first, even with nothing to send";
  EXPECT_EQ(title_out.error().message, session_text);
  auto search_out = search_stream_categories(dir.path(), "chess");
  ASSERT_FALSE(search_out);
  EXPECT_EQ(search_out.error().message, session_text);

  start(true);
  auto info = get_stream_info(dir.path());
  ASSERT_TRUE(info);
  EXPECT_EQ(json::write_json_compact(*info), R"({"game_id":"33","game_name":"Chess","title":"T"})");
  // Both fields are blank after trimming. The call still succeeds, and the PATCH checks below show
  // that it sent nothing.
  ASSERT_TRUE(update_stream_title(dir.path(), "  ", " "));
  ASSERT_TRUE(update_stream_title(dir.path(), "  New title ", " 33 "));
  auto patched = fake->request("/helix/channels");  // the info request
  // The wait takes the first PATCH out of the record. Had the blank update sent one, it would be
  // found here first and its body would not match.
  patched = fake->peer().wait_for([](const Value& e) { return e.value("method", "") == "PATCH"; });
  ASSERT_TRUE(patched);
  EXPECT_EQ((*patched)["body"], R"({"game_id":"33","title":"New title"})");
  // That something was not sent can only be shown by waiting a while, so the wait is kept to 200
  // ms.
  EXPECT_FALSE(fake->peer().wait_for([](const Value& e) { return e.value("method", "") == "PATCH"; },
                                     std::chrono::milliseconds(200)))
      << "both blank sends nothing";
  // The fake builds the category name from the query it received, so "chess result" shows that the
  // outer spaces were trimmed before sending.
  auto found = search_stream_categories(dir.path(), "  chess ");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)[0]["name"], "chess result");
}

TEST_F(ChannelCommands, StreamDelayReport) {
  start(true);
  // The two booleans are "found" and "enabled", in that order. Both settings are found with a
  // delay of 3 s and differ only in whether it is enabled.
  const ObsDelaySettings obs_on{"Untitled", true, true, 3};
  const ObsDelaySettings obs_off{"Untitled", true, false, 3};
  struct Case {
    std::string client_id;
    ObsDelaySettings obs;
    bool signed_in;
    std::string expect;
  };
  // The total counts the OBS delay only while it is enabled: 4 + 3 = 7 in the first case and 4 in
  // the second, although obs_sec still shows 3 there. A blank client id reports Twitch as not
  // connected even with a stored sign-in.
  const std::vector<Case> cases = {
      {"cid", obs_on, true,
       R"({"twitch_sec":4,"twitch_connected":true,"twitch_note":"Twitch Partner delay: 4s","obs_found":true,)"
       R"("obs_enabled":true,"obs_sec":3,"obs_profile":"Untitled","total_sec":7})"},
      {"cid", obs_off, true,
       R"({"twitch_sec":4,"twitch_connected":true,"twitch_note":"Twitch Partner delay: 4s","obs_found":true,)"
       R"("obs_enabled":false,"obs_sec":3,"obs_profile":"Untitled","total_sec":4})"},
      {"  ", {}, true,
       R"({"twitch_sec":0,"twitch_connected":false,"twitch_note":"enter your Twitch Client ID / connect first",)"
       R"("obs_found":false,"obs_enabled":false,"obs_sec":0,"obs_profile":null,"total_sec":0})"},
      {"cid", {}, false,
       R"({"twitch_sec":0,"twitch_connected":false,"twitch_note":"connect to Twitch to read its delay",)"
       R"("obs_found":false,"obs_enabled":false,"obs_sec":0,"obs_profile":null,"total_sec":0})"},
  };
  for (const auto& c : cases) {
    // The removal is not undone, so a signed-out case has to stand after all signed-in ones in the
    // table.
    if (!c.signed_in) {
      ASSERT_TRUE(remove_twitch_tokens(token_file_path(dir.path())));
    }
    // The report is compared as text, so the order of its fields is checked as well. It is not
    // alphabetical, unlike the other JSON in these tests.
    EXPECT_EQ(write_stream_delay_report(detect_stream_delay(dir.path(), c.client_id, c.obs)), c.expect);
  }
}

TEST_F(ChannelCommands, ShoutoutSendsAFreshCardEachTime) {
  start(true);
  std::vector<std::string> frames, events;
  // The nonce in each card is read from this clock: 1000 for the first shoutout and 1001 after the
  // step of 1. The step is what makes two cards for the same person differ.
  ManualClock clock(1000);
  ShoutoutSinks sinks{[&](std::string_view f) { frames.emplace_back(f); },
                      [&](const Value& v) { events.push_back(json::write_json_compact(v)); }, &clock};
  // The leading space and the @ are dropped before the lookup, so this call and the plain "pal"
  // below find the same user.
  ASSERT_TRUE(shoutout_now(dir.path(), " @pal", sinks));
  clock.advance(1);
  ASSERT_TRUE(shoutout_now(dir.path(), "pal", sinks));
  EXPECT_THAT(frames, ElementsAre(R"({"avatar":"","game":"","login":"pal","name":"Pal","nonce":1000,"t":"shoutout","url":"https://www.twitch.test/pal"})",
                                  R"({"avatar":"","game":"","login":"pal","name":"Pal","nonce":1001,"t":"shoutout","url":"https://www.twitch.test/pal"})"));
  EXPECT_EQ(events, frames);
  auto nobody = shoutout_now(dir.path(), "ghost", sinks);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().message, "no such Twitch user: ghost");
}

// Twitch refuses a token sent with another application's Client-Id, so every command sends the id the token was
// issued to (the built-in one and the one the dashboard passes are only what a refresh falls back on), and the
// refresh of that token is made with it too.
TEST_F(ChannelCommands, EveryCommandSendsTheTokensOwnClientIdAlsoAfterARenewal) {
  // The fake is built directly because this test needs a client id and a refresh token in the
  // script, which start() does not set.
  fake = std::make_unique<TwitchFake>(Value{{"client_id", "streamer-app"},
                                            {"access_tokens", {"tok"}},
                                            {"refresh_tokens", {"r"}},
                                            {"live", {{"started_at", "2024-05-01T18:30:05Z"}, {"viewer_count", 3}}},
                                            {"channel", {{"delay", 4}}},
                                            {"users", {{{"id", "5"}, {"login", "pal"}, {"display_name", "Pal"}}}}});
  ASSERT_TRUE(fake->ok());
  ASSERT_TRUE(save_twitch_tokens(token_file_path(dir.path()), {"tok", "r"}));
  const fs::path root = dir.path();
  ManualClock clock(1);
  ShoutoutSinks sinks{[](std::string_view) {}, [](const Value&) {}, &clock};
  // Turns results of different types into one form: an empty string for success, otherwise the
  // message. A failed expectation then prints the reason.
  auto error_of = [](const auto& result) { return result ? std::string() : result.error().message; };
  struct Command {
    const char* name;
    std::function<std::string()> failure;  // empty when the command worked
  };
  const std::vector<Command> commands = {
      {"shoutout_now", [&] { return error_of(shoutout_now(root, "pal", sinks)); }},
      {"get_stream_info", [&] { return error_of(get_stream_info(root)); }},
      {"update_stream_title", [&] { return error_of(update_stream_title(root, "New", "33")); }},
      {"search_stream_categories", [&] { return error_of(search_stream_categories(root, "chess")); }},
      {"chat_lockdown", [&] { return error_of(chat_lockdown(root, "other-app", "off", std::nullopt)); }},
      {"live_viewers",
       [&] {
         // live_viewers returns a plain value and has no error to read, so a wrong Twitch count is
         // the sign of failure and the whole answer becomes the text to print.
         Value v = live_viewers(root, "other-app", std::nullopt, std::nullopt, std::nullopt, {});
         return v["twitch"] == Value(3) ? std::string() : json::write_json_compact(v);
       }},
      {"detect_stream_delay",
       [&] {
         StreamDelayReport r = detect_stream_delay(root, "other-app", {});
         return r.twitch_sec == 4 ? std::string() : r.twitch_note;
       }},
  };
  // In the second round the stored token is no longer accepted when the first command runs. That
  // command has to renew it, and the ones after it use the renewed token.
  for (const char* round : {"signed in", "after the token expired"}) {
    if (std::string(round) != "signed in") {
      ASSERT_TRUE(fake->command({{"expire", true}}));
    }
    for (const auto& c : commands) EXPECT_EQ(c.failure(), "") << c.name << ", " << round;
  }
  ASSERT_TRUE(fake->command({{"keepalive", true}})) << "every request before it has been reported";
  std::vector<std::string> refreshes;
  for (const auto& e : fake->peer().unclaimed()) {
    if (e.value("event", "") != "request") continue;
    const std::string path = e["path"].get<std::string>();
    if (path.starts_with("/helix/")) {
      // Only the API calls carry the id in a header; the token request carries it in its body,
      // which is compared below.
      EXPECT_EQ(e["headers"]["client-id"], "streamer-app") << path;
    }
    if (path == "/oauth2/token") refreshes.push_back(e["body"].get<std::string>());
  }
  // One entry for seven commands: the renewed token is stored and shared, so no later command
  // refreshes again.
  EXPECT_THAT(refreshes, ElementsAre("client_id=streamer-app&grant_type=refresh_token&refresh_token=r"));
}

TEST_F(ChannelCommands, SignInStateAndSignOut) {
  gc::testing::PieceState<ListenerState> state(app::AppPaths{dir.path(), dir / "tts.py", dir / "tiktok.py"}, dir / "voices");
  EXPECT_FALSE(twitch_has_auth(dir.path()));
  ASSERT_TRUE(forget_auth(state)) << "nothing to remove is success";
  EXPECT_TRUE(state.twitch_stop_flag.load()) << "the listener is asked to stop either way";
  // A file that does not read as a sign-in is none: damaged, empty or cut short by a kill.
  for (const std::string text : {"corrupt", "", "{\"access_token\":\"a\",\"refresh_tok"}) {
    ASSERT_TRUE(write_file_atomic(token_file_path(dir.path()), text));
    EXPECT_FALSE(twitch_has_auth(dir.path())) << text;
  }
  // Both tokens in readable JSON are what makes the file count as a sign-in, in contrast to the
  // damaged texts above.
  ASSERT_TRUE(write_file_atomic(token_file_path(dir.path()), "{\"access_token\":\"a\",\"refresh_token\":\"r\"}"));
  EXPECT_TRUE(twitch_has_auth(dir.path()));
  ASSERT_TRUE(forget_auth(state));
  EXPECT_FALSE(twitch_has_auth(dir.path()));
  // forget_auth has removed the file, so the path is free for a folder. The check must treat a
  // path that exists but cannot be read as a file like a missing one.
  fs::create_directories(token_file_path(dir.path()));
  EXPECT_FALSE(twitch_has_auth(dir.path())) << "a folder of that name counts as absent";
}

}  // namespace
}  // namespace gc::listener
