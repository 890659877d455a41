// One chat connection's bot without a network: protocol lines, the custom commands and the order of the per-line
// steps.
#include <gtest/gtest.h>

#include "session_harness.hpp"

namespace gc::bot_test {
namespace {

using namespace std::chrono_literals;

// Each test builds its own session harness, mostly from a commands.json text, feeds it protocol
// frames, viewer lines or moderator lines, and then checks what came out: replies, overlay frames,
// reported triggers and files under the harness root. Time moves only when a test advances the
// manual clock, and the tests of timers and payouts call wake() after each advance to let due work
// run. Reading the replies also empties them, so a count covers what was sent since the last read,
// while the frames stay until a test clears them.
TEST(SessionProtocol, pings_are_answered_and_only_the_servers_login_notice_ends_the_connection) {
  SessionHarness h;
  ASSERT_TRUE(h.session().handle_frame("PING :tmi.twitch.tv\r\n"));
  EXPECT_EQ(h.socket.lines, std::vector<std::string>{"PONG :tmi.twitch.tv"});
  // A viewer typing the notice's words arrives as a PRIVMSG, so it must neither end the connection
  // nor draw an answer. The count of one sent line further down would show a stray reply.
  h.say("bob", "NOTICE authentication failed, haha");
  // One frame can carry several lines. If the PING behind the notice were still handled, a second
  // PONG would join the first one in the socket's list.
  auto notice = h.session().handle_frame(":tmi.twitch.tv NOTICE * :Login authentication failed\r\nPING :x");
  ASSERT_FALSE(notice);
  EXPECT_EQ(notice.error().message, "login authentication failed \u2014 reconnect Twitch");
  EXPECT_EQ(notice.error().kind, ErrorKind::sign_in_refused) << "what the session renews the token on";
  EXPECT_EQ(h.socket.lines.size(), 1u) << "the lines after the notice are dropped";
  auto malformed = h.session().handle_frame(":tmi.twitch.tv NOTICE * :Improperly formatted auth\r\n");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().kind, ErrorKind::sign_in_refused) << "Twitch's other login refusal";
}

// Shared chat: Twitch delivers the other channels' lines too, with their own `source-room-id`; the bot answers
// only its own channel's.
TEST(SessionProtocol, shared_chat_lines_from_another_channel_run_no_command) {
  SessionHarness h(R"({"commands":[{"trigger":"hi","response":"hello"},{"trigger":"yo","response":"hey"}]})");
  h.say("guest", "!hi", "room-id=1;source-room-id=2");
  EXPECT_TRUE(h.replies().empty());
  h.say("own", "!hi", "room-id=1;source-room-id=1");
  // This line needs a second command: the clock has not moved, so !hi is still in its cooldown
  // from the line before and would stay silent for a reason that has nothing to do with the room
  // tags.
  h.say("plain", "!yo", "room-id=1");
  EXPECT_EQ(h.replies(), (std::vector<std::string>{"hello", "hey"}));
}

// The order of the entries matters. The name dup is claimed first by a disabled command, then by
// an alias in another letter case, then by a later trigger, so a lookup that stopped at the
// disabled entry or preferred triggers to aliases would give another answer. Hug leaves its
// cooldown out while discord sets one, which the cooldown test relies on.
const char* kCommands = R"({"commands":[
  {"trigger":"discord","response":"Join {user}! {channel} {target} [{args}] {other}","cooldown":10},
  {"trigger":"Hug","aliases":["cuddle"],"response":"hugs {target}"},
  {"trigger":"off","aliases":["offalias"],"response":"never","enabled":false},
  {"trigger":"modcmd","response":"mods only","mod_only":true},
  {"trigger":"!bang","response":"never found"},
  {"trigger":"panel","response":"  ","panel":{"title":"T","lines":["a","b"],"seconds":0,"accent":"#fff"}},
  {"trigger":"sensi","aliases":["SENS"],"response":"sens!"},
  {"trigger":"deaths","response":"+3","action":"counter:+3"},
  {"trigger":"points","response":"custom points"},
  {"trigger":"dup","response":"switched off","enabled":false},
  {"trigger":"shared","aliases":["Dup"],"response":"the first to claim dup"},
  {"trigger":"DUP","response":"a later trigger"}
]})";

TEST(CustomCommands, which_messages_find_which_command) {
  struct Case {
    const char* label;
    const char* text;
    bool mod;
    std::vector<std::string> replies;
  };
  // In the first row the leading spaces and the letter case are ignored, {user} becomes bob,
  // {channel} alice, and both {target} and {args} become "now"; the unknown {other} stays as
  // written. In the alias row the target is only the first argument, without its @ signs but with
  // its capital letter kept.
  const std::vector<Case> cases = {
      {"case and leading space", "  !DISCORD now", false, {"Join bob! alice now [now] {other}"}},
      {"alias", "!Cuddle @@Carol extra", false, {"hugs Carol"}},
      {"disabled by trigger", "!off", false, {}},
      {"disabled by alias", "!offalias", false, {}},
      {"mod only, viewer", "!modcmd", false, {}},
      {"mod only, moderator", "!modcmd", true, {"mods only"}},
      {"a stored bang is never found", "!bang", false, {}},
      {"no prefix", "discord", false, {}},
      {"loyalty off leaves a custom points command", "!points", false, {"custom points"}},
      {"a name two commands share goes to the first enabled one, alias or not", "!dUP", false,
       {"the first to claim dup"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh session per row keeps a cooldown started by one row from silencing a later one.
    SessionHarness h(kCommands);
    if (c.mod)
      h.mod_says("bob", c.text);
    else
      h.say("bob", c.text);
    EXPECT_EQ(h.replies(), c.replies);
    // A message that gets a reply reports one trigger, and a message that is ignored reports none.
    EXPECT_EQ(h.replied_triggers().size(), c.replies.size());
  }
}

// The lookup by name follows the file: a saved set moves a name to another command.
TEST(CustomCommands, a_saved_set_is_looked_up_by_its_new_names) {
  SessionHarness h(R"({"commands":[{"trigger":"a","aliases":["x"],"response":"from a"}]})");
  // A moderator asks throughout, because the clock stands still and a viewer's second use of the
  // same command would be held back by its cooldown.
  h.mod_says("mia", "!x");
  EXPECT_EQ(h.only_reply(), "from a");
  h.write_commands(R"({"commands":[{"trigger":"a","response":"from a"},{"trigger":"b","aliases":["x"],"response":"from b"}]})");
  h.mod_says("mia", "!x");
  EXPECT_EQ(h.only_reply(), "from b");
  h.mod_says("mia", "!a");
  EXPECT_EQ(h.only_reply(), "from a");
}

// The cooldown belongs to the command, not to the viewer: bob's use at 0 ms holds back carl at
// 4,900 ms. The moderator's use at 4,900 ms moves the end from 5,000 to 9,900 ms, so bob is
// refused at 9,899 ms and answered at 9,900 ms.
TEST(CustomCommands, cooldowns_hold_viewers_back_but_not_moderators) {
  SessionHarness h(kCommands);
  h.say("bob", "!hug");
  h.clock.advance(4900ms);
  h.say("carl", "!hug");
  EXPECT_EQ(h.replies().size(), 1u) << "a cooldown of 0 means 5 s";
  h.mod_says("mia", "!hug");
  EXPECT_EQ(h.replies().size(), 1u) << "moderators pass";
  h.clock.advance(4999ms);
  h.say("bob", "!hug");
  EXPECT_TRUE(h.replies().empty()) << "the moderator's use started the cooldown again";
  h.clock.advance(1ms);
  h.say("bob", "!hug");
  EXPECT_EQ(h.replies().size(), 1u);
  // The command's own value of 10 takes the place of the 5 s. Counted from this use, the try at
  // 9,999 ms is refused and the one at 10,000 ms is answered, which makes two replies; the refused
  // try must not start the wait again.
  h.say("bob", "!discord");
  h.clock.advance(9999ms);
  h.say("bob", "!discord");
  h.clock.advance(1ms);
  h.say("bob", "!discord");
  EXPECT_EQ(h.replies().size(), 2u) << "10 whole seconds, not before";
}

TEST(CustomCommands, a_mod_only_refusal_starts_no_cooldown) {
  SessionHarness h(R"({"commands":[{"trigger":"x","response":"y","mod_only":true,"cooldown":60}]})");
  h.say("bob", "!x");
  h.mod_says("mia", "!x");
  EXPECT_EQ(h.replies(), std::vector<std::string>{"y"});
}

TEST(CustomCommands, panels_settings_frames_and_counter_actions) {
  SessionHarness h(kCommands);
  h.say("bob", "!panel");
  EXPECT_TRUE(h.replies().empty()) << "a blank response sends nothing";
  ASSERT_EQ(h.frames.size(), 1u);
  // The stored seconds of 0 go out as 8, and the other panel fields pass through unchanged. The
  // comparison is on text, so the order of the keys counts too.
  EXPECT_EQ(json::write_json_compact(h.frames[0]),
            R"({"accent":"#fff","lines":["a","b"],"seconds":8,"t":"panel","title":"T"})");
  EXPECT_EQ(h.replied_triggers(), std::vector<std::string>{"panel"});
  // Frames pile up until they are cleared, so without this the next size check would count the
  // panel as well.
  h.frames.clear();
  h.say("bob", "!sensi");
  ASSERT_EQ(h.frames.size(), 1u) << "an alias that is a settings word";
  EXPECT_EQ(json::write_json_compact(h.frames[0]), R"({"t":"settings-pop"})");
  h.frames.clear();
  h.say("bob", "!deaths");
  // The replies were last read after !panel, so this list also holds the answer to !sensi. The
  // "+3" is only the response text; the counter is moved by the action field.
  EXPECT_EQ(h.replies(), (std::vector<std::string>{"sens!", "+3"}));
  ASSERT_EQ(h.frames.size(), 1u);
  // The action counter:+3 raises both counts from 0 to 3, and the frame and the saved file have to
  // agree on them.
  EXPECT_EQ(h.frames[0]["config"], parse(R"({"alltime":3,"stream":3})"));
  EXPECT_EQ(parse(read_text(bot::counter_json_path(h.root()))), parse(R"({"alltime":3,"stream":3})"));
}

TEST(CustomCommands, a_question_mark_prefix_and_a_switched_off_set) {
  SessionHarness h(R"({"prefix":"?","commands":[{"trigger":"hi","response":"hello"}]})");
  // A space between the prefix and the word is allowed. With ? as the prefix, the !hi that follows
  // is ordinary chat and finds nothing.
  h.say("bob", "? hi");
  h.say("bob", "!hi");
  EXPECT_EQ(h.replies(), std::vector<std::string>{"hello"});
  h.write_commands(R"({"enabled":false,"commands":[{"trigger":"hi","response":"hello"}]})");
  h.say("bob", "?hi");
  EXPECT_TRUE(h.replies().empty());
}

TEST(CustomCommands, replies_are_cut_to_450_characters_and_cannot_smuggle_lines) {
  std::string emoji;
  // Each emoji is one character of four bytes, so the response is 500 characters or 2,000 bytes
  // long. A limit that counted bytes would stop after 112 emoji instead of 450.
  for (int i = 0; i < 500; ++i) emoji += "\xF0\x9F\x98\x80";
  SessionHarness h(std::string(R"({"commands":[{"trigger":"e","response":")") + emoji + R"("},)" +
                   R"({"trigger":"echo","response":"{args}"}]})");
  h.say("bob", "!e");
  auto r = h.only_reply();
  EXPECT_EQ(bot::count_chars(r), 450u);
  // The response echoes the viewer's own words. A carriage return passed on to the socket could
  // end the bot's line early and let the rest be read as a second IRC command.
  h.say("bob", "!echo hi\rPRIVMSG #alice :owned");
  EXPECT_EQ(h.socket.lines.back().find('\r'), std::string::npos);
}

TEST(Duties, timers_post_after_their_interval_and_share_a_clock_per_text) {
  // The first two timers have the same text but different intervals, 600 s for 0 minutes and 60 s
  // for 1 minute. At 60 s only the second is due, and the text goes out once. The blank message
  // and the disabled timer must never show up.
  SessionHarness h(R"({"timers":[{"message":"follow!","minutes":0},{"message":"follow!","minutes":1},
                                {"message":"   "},{"message":"two","minutes":2,"enabled":false}]})");
  h.session().wake();
  h.clock.advance(59s);
  h.session().wake();
  EXPECT_TRUE(h.replies().empty()) << "nothing before the first interval";
  h.clock.advance(1s);
  h.session().wake();
  EXPECT_EQ(h.replies(), std::vector<std::string>{"follow!"}) << "the 1-minute timer posts, sharing the clock";
  // At 120 s the disabled two-minute timer would be due as well, so the single reply here also
  // shows that it stays off.
  h.clock.advance(60s);
  h.session().wake();
  EXPECT_EQ(h.replies(), std::vector<std::string>{"follow!"});
  h.write_commands(R"({"enabled":false,"timers":[{"message":"follow!","minutes":1}]})");
  // Ten minutes are ten times the timer's interval, so it would be long overdue if the master
  // switch did not hold it back.
  h.clock.advance(10min);
  h.session().wake();
  EXPECT_TRUE(h.replies().empty());
}

// A timer's interval is its minutes times 60 s; a timer of 0 minutes runs every 600 s. Each timer alone, so no
// other timer's clock hides its own.
TEST(Duties, a_timer_runs_every_minutes_times_sixty_seconds_and_every_600_s_at_zero) {
  struct Case {
    int minutes;
    int interval_s;
  };
  for (const Case c : {Case{0, 600}, Case{1, 60}, Case{3, 180}, Case{45, 2700}}) {
    SCOPED_TRACE(c.minutes);
    SessionHarness h(R"({"timers":[{"message":"tick","minutes":)" + std::to_string(c.minutes) + "}]}");
    h.session().wake();
    // Both rounds check the second before the interval ends and the end itself. For 3 minutes that
    // means silence at 179 s, a post at 180 s, silence at 359 s and a post at 360 s, so the second
    // round is counted from the first post.
    h.clock.advance(std::chrono::seconds(c.interval_s - 1));
    h.session().wake();
    EXPECT_TRUE(h.replies().empty()) << "one second early";
    h.clock.advance(1s);
    h.session().wake();
    EXPECT_EQ(h.replies(), std::vector<std::string>{"tick"});
    h.clock.advance(std::chrono::seconds(c.interval_s - 1));
    h.session().wake();
    EXPECT_TRUE(h.replies().empty());
    h.clock.advance(1s);
    h.session().wake();
    EXPECT_EQ(h.replies(), std::vector<std::string>{"tick"}) << "and again one interval later";
  }
}

// The payout interval is interval_min times 60 s (300 s when 0).
TEST(Duties, loyalty_pays_every_interval_minutes_times_sixty_seconds) {
  struct Case {
    int minutes;
    int interval_s;
  };
  for (const Case c : {Case{0, 300}, Case{1, 60}, Case{2, 120}, Case{15, 900}}) {
    SCOPED_TRACE(c.minutes);
    SessionHarness h(R"({"loyalty":{"enabled":true,"per_interval":7,"interval_min":)" + std::to_string(c.minutes) +
                     "}}");
    const fs::path points = bot::points_json_path(h.root());
    h.session().wake();
    // A payout goes only to those who chatted during the interval, so without this line there
    // would be nobody to pay and no file to look for.
    h.say("Bob", "here");
    h.clock.advance(std::chrono::seconds(c.interval_s - 1));
    h.session().wake();
    EXPECT_FALSE(fs::exists(points)) << "one second early";
    h.clock.advance(1s);
    h.session().wake();
    // The viewer wrote as "Bob" but the balance is found under "bob": ledger keys are lower case.
    EXPECT_EQ(bot::balance_of(bot::load_points(points), "bob"), 7);
  }
}

TEST(Duties, greetings_once_per_viewer_with_the_template) {
  SessionHarness h(R"({"greet":{"enabled":true,"message":"hi {user}, {user}! {channel}"},
                       "commands":[{"trigger":"x","response":"answer"}]})");
  h.say("Bob", "!x", "first-msg=1");
  // Both {user} marks are filled in, but {channel} stays as written, because the greeting knows
  // fewer placeholders than a command's response does.
  EXPECT_EQ(h.replies(), (std::vector<std::string>{"hi Bob, Bob! {channel}", "answer"})) << "greeting first";
  h.clock.advance(10s);
  // BOB is the viewer already greeted as Bob, so the repeated tag must not greet again. Carl's
  // line has no first-msg tag and gets no greeting either.
  h.say("BOB", "hello", "first-msg=1");
  h.say("carl", "hello");
  EXPECT_TRUE(h.replies().empty());
  // A greeting that is only spaces counts as not set, and the built-in welcome text takes its
  // place.
  h.write_commands(R"({"greet":{"enabled":true,"message":"  "}})");
  h.say("dana", "hello", "first-msg=1");
  EXPECT_EQ(h.only_reply(), "\U0001F44B Welcome in, dana!");
}

TEST(Duties, payout_pays_each_chatter_once_per_interval) {
  // Zeros stand for the defaults, here 10 points every 300 s.
  SessionHarness h(R"({"loyalty":{"enabled":true,"per_interval":0,"interval_min":0}})");
  const fs::path points = bot::points_json_path(h.root());
  h.session().wake();
  h.clock.advance(300s);
  h.session().wake();
  EXPECT_FALSE(fs::exists(points)) << "nobody chatted: the file is not touched";
  h.say("Bob", "one");
  h.say("bob", "two");
  h.say("Carl", "three");
  // The empty interval still used up its turn: the next payout is counted from 300 s, so nothing
  // is paid at 599 s and the chatters get their points at 600 s. Bob's two lines, written in
  // different letter case, earn 10 points and not 20.
  h.clock.advance(299s);
  h.session().wake();
  EXPECT_FALSE(fs::exists(points));
  h.clock.advance(1s);
  h.session().wake();
  auto ledger = bot::load_points(points);
  EXPECT_EQ(bot::balance_of(ledger, "bob"), 10);
  EXPECT_EQ(ledger.users["bob"].name, "bob") << "the name as last shown";
  EXPECT_EQ(bot::balance_of(ledger, "carl"), 10);
  // The list of chatters starts empty after each payout, so an interval without a line from bob
  // leaves his 10 points as they were.
  h.clock.advance(300s);
  h.session().wake();
  EXPECT_EQ(bot::balance_of(bot::load_points(points), "bob"), 10) << "no chat, no pay";
}

TEST(Duties, nobody_is_paid_while_the_master_switch_is_off) {
  SessionHarness h(R"({"enabled":false,"loyalty":{"enabled":true,"per_interval":5,"interval_min":1}})");
  h.say("bob", "hi");
  h.clock.advance(2min);
  h.session().wake();
  EXPECT_FALSE(fs::exists(bot::points_json_path(h.root())));
}

TEST(Quotes, adding_and_recalling) {
  SessionHarness h(R"({"quotes":true,"prefix":"?"})");
  struct Step {
    bool mod;
    const char* text;
    // A nullptr marks a random recall, where only the opening of the reply can be checked.
    const char* reply;
  };
  // Adding trims the ends of the text but keeps the double space inside "first  one". A number
  // outside the list is pulled to its nearest end: with three quotes, 0 gives #1 and +7 gives #3.
  // A number too large to read, a negative one and the mixed-case "Add" all end in a random
  // recall, although "add" and "ADD" both add.
  const std::vector<Step> steps = {
      {false, "?quote", "No quotes yet \u2014 mods can add one with !quote add <text>"},
      {false, "?quote add nope", "Only mods can add quotes."},
      {true, "?quote add   ", "Usage: !quote add <text>"},
      {true, "? quote add  first  one ", "\U0001F4CC Quote #1 added!"},
      {true, "?quote ADD say \"hi\"", "\U0001F4CC Quote #2 added!"},
      {true, "?quote add third", "\U0001F4CC Quote #3 added!"},
      {false, "?quote 2", "\U0001F4DC \"say \"hi\"\" (#2)"},
      {false, "?quote 0", "\U0001F4DC \"first  one\" (#1)"},
      {false, "?quote +7", "\U0001F4DC \"third\" (#3)"},
      {false, "?quote 99999999999999999999999", nullptr},
      {false, "?quote -1", nullptr},
      {true, "?quote Add x", nullptr},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.text);
    if (s.mod)
      h.mod_says("mia", s.text);
    else
      h.say("bob", s.text);
    auto r = h.only_reply();
    if (s.reply)
      EXPECT_EQ(r, s.reply);
    else
      EXPECT_TRUE(r.starts_with("\U0001F4DC \"")) << r;  // a random recall
  }
  h.settle();
  EXPECT_EQ(parse(read_text(bot::quotes_json_path(h.root()))), parse(R"(["first  one","say \"hi\"","third"])"));
  // Refusals and usage hints report a trigger too, and the clock never moves between steps, so no
  // cooldown stands between one quote request and the next.
  EXPECT_EQ(h.replied_triggers().size(), steps.size());
}

TEST(Quotes, a_damaged_file_is_kept_aside_before_an_addition_replaces_it) {
  SessionHarness h(R"({"quotes":true})");
  // The text is valid JSON, but its second entry is not a string, and that alone makes the file
  // count as damaged. "one" is kept as quote 1, which is why the new quote becomes number 2.
  write_text(bot::quotes_json_path(h.root()), R"(["one", 2])");
  h.mod_says("mia", "!quote add fresh");
  EXPECT_EQ(h.only_reply(), "\U0001F4CC Quote #2 added!") << "the readable quote is carried over";
  auto kept = kept_aside(bot::quotes_json_path(h.root()));
  ASSERT_EQ(kept.size(), 1u);
  // The copy set aside has the same bytes as before, including the entry that could not be carried
  // over.
  EXPECT_EQ(read_text(kept[0]), R"(["one", 2])");
  EXPECT_EQ(parse(read_text(bot::quotes_json_path(h.root()))), parse(R"(["one","fresh"])"));
}

}  // namespace
}  // namespace gc::bot_test
