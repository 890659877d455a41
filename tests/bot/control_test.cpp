// The control duty through a session: predictions from the command file and bets from chat, point drops, raid
// shoutouts; and the dashboard's prediction commands.
#include <gtest/gtest.h>

#include "bot/control_state.hpp"
#include "bot/points_ledger.hpp"
#include "session_harness.hpp"

namespace gc::bot_test {
namespace {

using namespace std::chrono_literals;

// Bets are stakes taken from loyalty points, so loyalty is switched on beside predictions. The raw
// string keeps the JSON quotes readable.
const char* kPredictions = R"({"loyalty":{"enabled":true,"name":"points"},"predictions":{"enabled":true,"bet_command":"!bet"}})";

// Starts from an empty ledger and saves it straight to points.json. The key is the lower-cased
// name while the display name keeps its case, so "Bob" is looked up as "bob" but chat replies say
// Bob.
void balances(const fs::path& root, std::vector<std::pair<std::string, std::int64_t>> rows) {
  bot::PointsLedger l;
  for (auto& [name, pts] : rows) bot::add_points(l, gc::unicode::to_lower_full(name), name, pts);
  bot::save_points(l, bot::points_json_path(root));
}
// Reads the file alone and does not touch the session, so a test can also use it after
// end_session().
std::int64_t stored_balance(const fs::path& root, const std::string& key) {
  return bot::balance_of(bot::load_points(bot::points_json_path(root)), key);
}
// The balance in points.json once the session has written what it keeps.
std::int64_t balance(SessionHarness& h, const std::string& key) {
  // Has to come before the read: the session may still hold a stake or payout that points.json
  // does not show yet.
  h.settle();
  return stored_balance(h.root(), key);
}

// Plays the dashboard's part: a test puts a JSON command into the command file, wakes the session,
// and then looks at the chat replies, overlay frames, events and files that come out. Each test
// gets its own harness, so balances and open predictions do not carry over.
class Control : public ::testing::Test {
 protected:
  SessionHarness h{kPredictions};
  // An hour back leaves room for 720 steps of 5s before the stamp would catch up with the real
  // clock.
  fs::file_time_type stamp = fs::file_time_type::clock::now() - 1h;

  // Connects before the test body runs, so the files a test writes arrive while the session is
  // already up.
  void SetUp() override { h.session(); }

  // The order matters. Writing the file sets its time to the present, so the stamp is applied
  // afterwards. The 5s step gives each command a newer time than the one before, even when two
  // writes fall in the same tick of the file system. The harness clock is separate from file times
  // and has to move on before wake() for the session to look at the file again.
  void command(const std::string& json) {
    const fs::path p = bot::prediction_cmd_json_path(h.root());
    write_text(p, json);
    stamp += 5s;
    fs::last_write_time(p, stamp);
    h.clock.advance(1s);
    h.session().wake();
  }
};

TEST(PredictionMath, resolve_splits_the_pot_by_stake) {
  using bot::Bet;
  using bot::Payout;
  // The pot is 600 and the winning stakes add up to 400, so A gets 100 * 600 / 400 = 150 and B
  // gets 300 * 600 / 400 = 450. The losing bet has no payout row.
  auto r = bot::resolve_prediction({{"a", "A", 0, 100}, {"b", "B", 0, 300}, {"c", "C", 1, 200}}, 0);
  EXPECT_FALSE(r.refunded);
  EXPECT_EQ(r.payouts, (std::vector<Payout>{{"a", "A", 150}, {"b", "B", 450}}));
  // Shares round down: each winner is due 1 * 3 / 2 = 1.5 and gets 1, so one point of the pot of 3
  // goes to nobody.
  auto odd = bot::resolve_prediction({{"a", "A", 0, 1}, {"b", "B", 0, 1}, {"c", "C", 1, 1}}, 0);
  EXPECT_EQ(odd.payouts, (std::vector<Payout>{{"a", "A", 1}, {"b", "B", 1}}));
  // Outcome 2 has no stakes to share the pot by, so each bettor gets the own stake back, in the
  // order of the bets.
  auto nobody = bot::resolve_prediction({{"a", "A", 0, 5}, {"c", "C", 1, 7}}, 2);
  EXPECT_TRUE(nobody.refunded);
  EXPECT_EQ(nobody.payouts, (std::vector<Payout>{{"a", "A", 5}, {"c", "C", 7}}));
  // The pot is twice INT64_MAX / 2, which is INT64_MAX - 1 because INT64_MAX is odd. Stake times
  // pot is close to 2^125, far beyond 64 bits, although the share itself fits.
  auto big = bot::resolve_prediction({{"a", "A", 0, INT64_MAX / 2}, {"b", "B", 1, INT64_MAX / 2}}, 0);
  EXPECT_EQ(big.payouts[0].amount, INT64_MAX - 1) << "the product is formed in 128 bits";
  EXPECT_TRUE(bot::resolve_prediction({}, 0).payouts.empty());
}

TEST_F(Control, a_prediction_opens_takes_bets_locks_and_pays_out) {
  balances(h.root(), {{"Bob", 500}, {"Carl", 300}, {"Dana", 200}});
  // The 3 is not a string and is dropped, so "No" moves up to option 2. Chat counts options from
  // 1, while the command file's outcome index counts from 0.
  command(R"({"action":"open","question":"Win?","outcomes":["Yes",3,"No"]})");
  EXPECT_EQ(h.only_reply(), "\U0001F52E PREDICTION: Win? \u2014 !bet 1 = Yes \u00B7 !bet 2 = No");
  // Must be an ASSERT, since back() on an empty list is undefined.
  ASSERT_FALSE(h.frames.empty());
  EXPECT_EQ(h.frames.back()["action"], "open");
  struct Bet {
    const char* user;
    const char* text;
    const char* reply;
  };
  // The rows build on each other, so their order counts. Bob starts with 500: "#1" is read as 1
  // and "1,00" as 100, which makes his total 200. Carl starts with 300: options 0 and 3 lie
  // outside 1 to 2, a negative amount and a word get the same answer, 301 is one more than he has,
  // and "ALL" in capitals stakes everything.
  const std::vector<Bet> bets = {
      {"Bob", "!bet #1 100", "\u2705 Bob bet 100 points on \"Yes\" (total 100)."},
      {"Bob", "!bet 1 1,00", "\u2705 Bob bet 100 points on \"Yes\" (total 200)."},
      {"Bob", "!bet 2 10", "Bob, you already bet on \"Yes\" \u2014 you can't switch."},
      {"Carl", "!bet 3 10", "Carl, pick an outcome 1\u20132: !bet <#> <amount>"},
      {"Carl", "!bet 0 10", "Carl, pick an outcome 1\u20132: !bet <#> <amount>"},
      {"Carl", "!bet 2", "Carl, how much? !bet 2 <amount>"},
      {"Carl", "!bet 2 -5", "Carl, bet at least 1 points."},
      {"Carl", "!bet 2 abc", "Carl, bet at least 1 points."},
      {"Carl", "!bet 2 301", "Carl, you only have 300 points."},
      {"Carl", "!bet 2 ALL", "\u2705 Carl bet 300 points on \"No\" (total 300)."},
  };
  for (const auto& b : bets) {
    SCOPED_TRACE(b.text);
    h.say(b.user, b.text);
    EXPECT_EQ(h.only_reply(), b.reply);
  }
  // Accepted stakes leave the balance at once: 500 - 100 - 100 = 300 for Bob and 300 - 300 = 0 for
  // Carl. The refused bets cost nothing.
  EXPECT_EQ(balance(h, "bob"), 300);
  EXPECT_EQ(balance(h, "carl"), 0);
  auto state = parse(read_text(bot::prediction_json_path(h.root())));
  // 200 from Bob and 300 from Carl. Bob's two bets on "Yes" count as one bettor in the pot below.
  EXPECT_EQ(state["total"], 500);
  EXPECT_EQ(state["pots"][0], parse(R"({"bettors":1,"label":"Yes","total":200})"));
  command(R"({"action":"lock"})");
  EXPECT_EQ(h.only_reply(), "\U0001F512 Prediction betting is now CLOSED. Good luck!");
  // Dana has 200 points and names a valid option, so only the lock can refuse her.
  h.say("Dana", "!bet 1 5");
  EXPECT_EQ(h.only_reply(), "Dana, betting is locked for this prediction.");
  // Index 0 is what chat knows as option 1. Bob holds all 200 points on it and so takes the whole
  // pot, 200 * 500 / 200 = 500, which brings his 300 up to 800.
  command(R"({"action":"resolve","outcome":0})");
  EXPECT_EQ(h.only_reply(), "\U0001F3C6 \"Yes\" wins! 500 points paid out \u2192 Bob (+500)");
  EXPECT_EQ(balance(h, "bob"), 800);
  // The state file still names the winner after the payout, although new bets are told that no
  // prediction is open.
  EXPECT_EQ(parse(read_text(bot::prediction_json_path(h.root())))["winner"], 0);
  h.say("Dana", "!bet 1 5");
  EXPECT_EQ(h.only_reply(), "Dana, there's no open prediction right now.");
  // Refused bets are reported as "bet" events too: the ten rows of the table plus Dana's two
  // attempts make 12.
  int bet_events = 0;
  for (const auto& e : h.events) bet_events += e == bot::BotEvent::replied("bet");
  EXPECT_EQ(bet_events, static_cast<int>(bets.size()) + 2);
}

// Clearing, reopening over a running prediction and the end of the connection drop the bets; stakes stay taken.
TEST_F(Control, stakes_stay_taken_when_a_prediction_is_cleared_reopened_or_the_connection_ends) {
  balances(h.root(), {{"Bob", 100}});
  command(R"({"action":"open","question":"Q","outcomes":["a","b"]})");
  h.say("Bob", "!bet 1 40");
  EXPECT_EQ(balance(h, "bob"), 60);
  // Bob has 100 - 40 = 60 before the clear and the same 60 after it.
  command(R"({"action":"clear"})");
  EXPECT_EQ(balance(h, "bob"), 60);
  command(R"({"action":"open","question":"Q","outcomes":["a","b"]})");
  h.say("Bob", "!bet 2 30");
  // Opens while "Q" is still running with Bob's 30 on it. His balance stays at 60 - 30 = 30, and
  // the new question starts with an empty pot.
  command(R"({"action":"open","question":"Q2","outcomes":["c","d"]})");
  EXPECT_EQ(balance(h, "bob"), 30);
  EXPECT_EQ(parse(read_text(bot::prediction_json_path(h.root())))["total"], 0) << "the new question has no bets";
  h.say("Bob", "!bet 2 20");
  EXPECT_EQ(balance(h, "bob"), 10);
  // The balance is read without settle() from here on, because the session has ended. It is still
  // 30 - 20 = 10, so ending the connection gives nothing back.
  h.end_session();
  EXPECT_EQ(stored_balance(h.root(), "bob"), 10);
}

// The streamer resolves to an outcome nobody bet on: every stake comes back to its owner, chat says so.
TEST_F(Control, a_winner_nobody_bet_on_gives_every_stake_back) {
  balances(h.root(), {{"Bob", 100}, {"Carl", 50}});
  command(R"({"action":"open","question":"Q","outcomes":["a","b","c"]})");
  (void)h.replies();
  h.say("Bob", "!bet 1 40");
  h.say("Carl", "!bet 2 50");
  (void)h.replies();
  EXPECT_EQ(balance(h, "bob"), 60);
  EXPECT_EQ(balance(h, "carl"), 0);
  // Index 2 is "c", while the stakes are on "a" and "b". Bob goes from 60 back to 100 and Carl
  // from 0 back to 50.
  command(R"({"action":"resolve","outcome":2})");
  EXPECT_EQ(h.only_reply(), "\U0001F52E \"c\" won \u2014 but nobody bet on it, so all stakes were refunded.");
  EXPECT_EQ(balance(h, "bob"), 100);
  EXPECT_EQ(balance(h, "carl"), 50);
  // A refund ends the prediction just as a payout does.
  h.say("Bob", "!bet 1 5");
  EXPECT_EQ(h.only_reply(), "Bob, there's no open prediction right now.");
}

TEST_F(Control, bad_commands_change_nothing) {
  // Too few outcomes is reported as an event for the dashboard, and chat hears nothing.
  command(R"({"action":"open","question":"Q","outcomes":["only one"]})");
  EXPECT_EQ(h.events.back(), bot::BotEvent::error("prediction needs at least 2 outcomes"));
  // Nothing is open yet, so there is nothing to lock. The replies are checked once for all the
  // commands up to here.
  command(R"({"action":"lock"})");
  command(R"({"action":"Open","outcomes":["a","b"]})");
  command(R"({"action":"open","outcomes":"a,b"})");
  EXPECT_TRUE(h.replies().empty());
  command(R"({"action":"open","question":"Q","outcomes":["a","b"]})");
  // Takes the opening announcement out of the list, so that the next check sees only what the bad
  // resolves post.
  h.replies();
  // With two outcomes the valid indexes are 0 and 1. Past the end, negative, fractional and absent
  // are all ignored, and the prediction stays open, as the good resolve afterwards shows.
  for (const char* bad : {R"({"action":"resolve","outcome":2})", R"({"action":"resolve","outcome":-1})",
                          R"({"action":"resolve","outcome":0.5})", R"({"action":"resolve"})"})
    command(bad);
  EXPECT_TRUE(h.replies().empty());
  command(R"({"action":"resolve","outcome":1})");
  // Without any bets there is no stake to refund, so chat gets the ordinary win text with 0 points
  // and no names after the arrow.
  EXPECT_EQ(h.only_reply(), "\U0001F3C6 \"b\" wins! 0 points paid out \u2192 ");
}

TEST_F(Control, the_same_command_written_again_runs_again_and_a_new_connection_takes_the_last_one_again) {
  command(R"({"action":"open","question":"Q","outcomes":["a","b"]})");
  // The text is identical and only the file time differs, yet the command runs a second time.
  command(R"({"action":"open","question":"Q","outcomes":["a","b"]})");
  EXPECT_EQ(h.replies().size(), 2u);
  // A new connection takes the last command again, however old it is.
  for (const auto age : {0h, 30h}) {
    SCOPED_TRACE(age.count());
    // A separate harness has its own folder and session, so nothing is remembered from the
    // commands above.
    SessionHarness next(kPredictions);
    const fs::path file = bot::prediction_cmd_json_path(next.root());
    write_text(file, R"({"action":"open","question":"Q","outcomes":["a","b"]})");
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    // The session starts after the file was written. That is the opposite of the raid file, where
    // an entry from before the connection is passed over.
    next.session();
    next.clock.advance(1s);
    next.session().wake();
    EXPECT_EQ(next.replies(), std::vector<std::string>{"\U0001F52E PREDICTION: Q \u2014 !bet 1 = a \u00B7 !bet 2 = b"});
  }
}

TEST(PredictionCommands, prediction_control_checks_and_writes_the_command_file) {
  gc::test::TempDir tmp{"gc-bot-pred"};
  const auto root = tmp.path();
  // The third argument tells whether the bot runs. Without it even a valid "lock" is refused.
  EXPECT_EQ(bot::prediction_control(root, false, "lock", {}, {}, {}, 1).error().message,
            "Start the chat bot first (Chat tab) \u2014 it runs the prediction.");
  // The action is trimmed and its case ignored, so " Resolve " is recognised and then refused for
  // having no outcome.
  EXPECT_EQ(bot::prediction_control(root, true, " Resolve ", {}, {}, {}, 1).error().message,
            "pick the winning outcome before resolving");
  // Blank outcomes do not count towards the two that are needed.
  EXPECT_EQ(bot::prediction_control(root, true, "  OPEN ", std::string("Q"), std::vector<std::string>{"a", "  "}, {}, 1)
                .error()
                .message,
            "a prediction needs at least 2 outcomes");
  // Two outcomes that are not blank are enough to pass, but the file gets the texts as typed,
  // including the blank one and the spaces around the question.
  ASSERT_TRUE(bot::prediction_control(root, true, "  OPEN ", std::string(" Q "),
                                      std::vector<std::string>{"a", " ", "b"}, {}, 1234));
  EXPECT_EQ(parse(read_text(bot::prediction_cmd_json_path(root))),
            parse(R"({"action":"open","nonce":"1234","outcome":null,"outcomes":["a"," ","b"],"question":" Q "})"));
  // A negative last argument is written as nonce "0". Values that were not given become null, an
  // empty list or an empty text, so the file has the same keys for each action.
  ASSERT_TRUE(bot::prediction_control(root, true, "LOCK", {}, {}, {}, -5));
  EXPECT_EQ(parse(read_text(bot::prediction_cmd_json_path(root))),
            parse(R"({"action":"lock","nonce":"0","outcome":null,"outcomes":[],"question":""})"));
  // The commands above wrote only the command file. Without a state file the answer is a closed,
  // empty prediction.
  EXPECT_EQ(bot::get_prediction(root), parse(R"({"open":false,"outcomes":[],"pots":[],"total":0})"));
  write_text(bot::prediction_json_path(root), "[1]");
  EXPECT_EQ(bot::get_prediction(root), parse(R"({"open":false,"outcomes":[],"pots":[],"total":0})"))
      << "a file that does not read as the state answers the defaults";
}

// A prediction.json that is JSON but not the card's state is kept aside before the bot's save replaces it.
TEST_F(Control, a_state_file_of_another_shape_is_kept_before_the_bot_saves) {
  const fs::path state = bot::prediction_json_path(h.root());
  // Valid JSON, but the pots are numbers where the state has objects.
  const std::string stored = R"({"pots":[1,2,3]})";
  write_text(state, stored);
  command(R"({"action":"open","question":"Win?","outcomes":["Yes","No"]})");
  // Makes sure the bot has saved before the test looks for the copy.
  ASSERT_EQ(parse(read_text(state))["question"], "Win?");
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(state.parent_path()))
    if (e.path().filename().string().starts_with("prediction.json.corrupt-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept.front()), stored);
}

TEST(Drops, a_drop_opens_on_its_interval_pays_claimers_and_closes) {
  // Zeros and the empty name fall back to defaults, seen below as a 20 minute interval, 100
  // points, a 60 second window and the unit "points". Only the winner count and the keyword are
  // taken as given.
  SessionHarness h(R"({"loyalty":{"enabled":true,"name":""},"drops":{"enabled":true,"winners":2,"keyword":"!grab",
                       "interval_min":0,"amount":0,"window_sec":0},
                       "commands":[{"trigger":"grabs","response":"custom grab"}]})");
  h.session().wake();
  // One second short of the 1200 the interval needs.
  h.clock.advance(1199s);
  h.session().wake();
  EXPECT_TRUE(h.replies().empty());
  h.clock.advance(1s);
  h.session().wake();
  EXPECT_EQ(h.only_reply(), "\U0001F4B0 POINT DROP! Type !grab in the next 60s \u2014 100 points for the first 2 to type it!");
  EXPECT_EQ(json::write_json_compact(h.frames.back()),
            R"({"action":"open","amount":100,"keyword":"!grab","seconds":60,"t":"drop","unit":"points"})");
  // The first word counts, in any case and with or without "!". Bob is paid once despite writing
  // twice, Dana takes the second place and Eve comes third. "!grabs" is another word, and "say
  // grab" has the keyword in second place.
  h.say("Bob", "GRAB now");
  h.say("bob", "!!grab");
  h.say("Carl", "!grabs");
  h.say("Carl", "say grab");
  h.say("Dana", "grab");
  h.say("Eve", "!grab");
  EXPECT_EQ(h.replies(), (std::vector<std::string>{"custom grab"})) << "only !grabs went on to the commands";
  EXPECT_EQ(balance(h, "bob"), 100);
  EXPECT_EQ(balance(h, "dana"), 100);
  EXPECT_EQ(balance(h, "eve"), 0) << "the winner limit was reached";
  // Reaching the winner limit does not end the drop early: the result is posted when the window
  // runs out.
  h.clock.advance(60s);
  h.session().wake();
  EXPECT_EQ(h.only_reply(), "\u2705 Drop claimed! 100 points to: Bob, Dana");
  EXPECT_EQ(json::write_json_compact(h.frames.back()), R"({"action":"close","t":"drop","winners":["Bob","Dana"]})");
}

TEST(Drops, switching_drops_off_cancels_an_open_drop_without_a_text) {
  SessionHarness h(R"({"loyalty":{"enabled":true},"drops":{"enabled":true,"interval_min":1,"window_sec":100}})");
  h.session();
  h.clock.advance(60s);
  h.session().wake();
  // Removes the opening text, so that the next check covers only the switch-off.
  h.replies();
  h.write_commands(R"({"loyalty":{"enabled":true},"drops":{"enabled":false}})");
  h.session().wake();
  EXPECT_TRUE(h.replies().empty());
  // The opening frame and the close. This close has no winners key, unlike the one of a drop that
  // ran its full time.
  ASSERT_EQ(h.frames.size(), 2u);
  EXPECT_EQ(json::write_json_compact(h.frames.back()), R"({"action":"close","t":"drop"})");
}

TEST(Shoutout, a_raid_file_written_while_connected_is_shouted_out_once) {
  SessionHarness h(R"({"shoutout":{"enabled":true,"min_viewers":1,"message":""}})");
  const fs::path raid = bot::shoutout_cmd_json_path(h.root());
  write_text(raid, R"({"login":"old","name":"Old","viewers":50})");
  fs::last_write_time(raid, fs::file_time_type::clock::now() - 2h);
  h.session();
  h.clock.advance(1s);
  h.session().wake();
  EXPECT_TRUE(h.replies().empty()) << "a raid from before the connection";
  struct Case {
    const char* file;
    const char* reply;  // nullptr: nothing posted
  };
  // The empty message in the settings selects the built-in text. With an empty url the link is
  // made from the login. Zero viewers is below the minimum of 1, and an empty name stops the
  // shoutout even with a login. The last row has no login but brings its own url, which is enough.
  const std::vector<Case> cases = {
      {R"({"login":"bob","name":"Bob","nonce":1,"url":"","viewers":5})",
       "\U0001F4E3 Everyone go show Bob some love \u2014 they just raided with 5! \u2764 https://www.twitch.tv/bob"},
      {R"({"login":"bob","name":"Bob","viewers":0})", nullptr},
      {R"({"login":"bob","name":"","viewers":9})", nullptr},
      {R"({"login":"","name":"Zed","url":"","viewers":2.5})", nullptr},
      {R"({"login":"","name":"Zed","url":"https://x.example/z","viewers":3})",
       "\U0001F4E3 Everyone go show Zed some love \u2014 they just raided with 3! \u2764 https://x.example/z"},
  };
  // Later than the 2 hour old file above, and moved on for each row so that each write counts as a
  // new raid.
  auto stamp = fs::file_time_type::clock::now() - 1h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_text(raid, c.file);
    stamp += 5s;
    fs::last_write_time(raid, stamp);
    h.clock.advance(1s);
    h.session().wake();
    auto r = h.replies();
    if (c.reply)
      EXPECT_EQ(r, std::vector<std::string>{c.reply});
    else
      EXPECT_TRUE(r.empty());
  }
}

}  // namespace
}  // namespace gc::bot_test
