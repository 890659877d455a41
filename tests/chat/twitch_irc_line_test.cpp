/*
 * Checks how one raw IRC line becomes a chat message, and how channel names and anonymous nick
 * numbers are derived. The parser cases sit in one table: each row pairs a line with the fields it
 * should give, or with nothing when the line is no usable PRIVMSG. One loop runs the table and
 * compares presence before fields. The helper checks compare direct results and share no state
 * with the table.
 */
#include "chat/twitch_irc_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gc::chat {
namespace {

// What a parsed line should hold. user is compared with the result of user(), so it is the display
// name or, when that is empty or missing, the login.
struct Expect {
  std::string user;
  std::string color;
  std::string text;
  std::vector<std::string> badges;
  bool first = false;
  std::string id;
};

TEST(TwitchIrcLine, reads_privmsg_lines_with_tags) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<Expect> want;
  };
  const std::vector<Case> cases = {
      {"full tags",
       "@badge-info=subscriber/8;badges=moderator/1,subscriber/6,moderator/1;color=#1E90FF;display-name=Ann;"
       "first-msg=1;id=abc-1 :ann!ann@ann.tmi.twitch.tv PRIVMSG #chan :hello there",
       Expect{"Ann", "#1E90FF", "hello there", {"moderator", "subscriber"}, true, "abc-1"}},
      {"empty display name falls back to the login",
       "@display-name=;color= :bob!bob@bob.tmi.twitch.tv PRIVMSG #chan :hi", Expect{"bob", "", "hi", {}, false, ""}},
      {"no tags at all", ":carl!carl@x PRIVMSG #chan :plain", Expect{"carl", "", "plain", {}, false, ""}},
      {"first-msg 0 is not a first message", "@first-msg=0 :d!d@x PRIVMSG #c :x", Expect{"d", "", "x", {}, false, ""}},
      {"unknown badges dropped, order kept",
       "@badges=glhf-pledge/1,vip/1,broadcaster/1,premium/1,artist-badge/1 :e PRIVMSG #c :x",
       Expect{"e", "", "x", {"vip", "broadcaster", "artist-badge"}, false, ""}},
      {"badge ids compared exactly", "@badges=Moderator/1,moderators/1,moderator :f PRIVMSG #c :x",
       Expect{"f", "", "x", {"moderator"}, false, ""}},
      {"later tag value wins, badges keep growing",
       "@color=#111;badges=vip/1;color=#222;badges=staff/1 :g PRIVMSG #c :x",
       Expect{"g", "#222", "x", {"vip", "staff"}, false, ""}},
      {"tag escapes stay as they are", "@display-name=A\\sB;bare :h PRIVMSG #c :x", Expect{"A\\sB", "", "x", {}, false, ""}},
      {"text keeps colons and trailing CR LF cut", ":i!i@x PRIVMSG #c :a :b c\r\n", Expect{"i", "", "a :b c", {}, false, ""}},
      {"login without bang, leading colons removed", "::j PRIVMSG #c :x", Expect{"j", "", "x", {}, false, ""}},
      {"empty text still parses", ":k!k@x PRIVMSG #c :", Expect{"k", "", "", {}, false, ""}},
      {"no text separator", ":k!k@x PRIVMSG #c", std::nullopt},
      {"tagged line without a space", "@badges=vip/1", std::nullopt},
      {"other commands ignored", "@msg-id=sub :tmi.twitch.tv USERNOTICE #c :sub message", std::nullopt},
      {"numeric reply ignored", ":tmi.twitch.tv 001 justinfan1 :Welcome", std::nullopt},
      {"PRIVMSG must be the command word", ":x!x@x NOTICE #c :PRIVMSG fake", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_twitch_privmsg(c.line);
    // Presence is compared first, because the fields below exist just when both sides hold a
    // value. A mismatch here ends the whole test, not this row alone.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->user(), c.want->user);
    EXPECT_EQ(got->color, c.want->color);
    EXPECT_EQ(got->text, c.want->text);
    // badge_count says how many entries of badges are set, so the comparison stops there and
    // leaves the rest out.
    std::vector<std::string> badges(got->badges.begin(), got->badges.begin() + got->badge_count);
    EXPECT_EQ(badges, c.want->badges);
    EXPECT_EQ(got->first, c.want->first);
    EXPECT_EQ(got->id, c.want->id);
  }
}

TEST(TwitchIrcLine, channel_normalisation_and_anonymous_nick) {
  // Outer spaces and leading # signs are cut and letters lowered; a # inside the name stays, as in
  // a#b.
  EXPECT_EQ(normalize_twitch_channel("  ##MyChannel "), "mychannel");
  EXPECT_EQ(normalize_twitch_channel("###"), "");
  EXPECT_EQ(normalize_twitch_channel("a#b"), "a#b");
  // The base is 10000: 911 * 8 = 7288 gives 17288, and 911 * 11 = 10021 gives 20021.
  EXPECT_EQ(anonymous_nick_number(8), 17288u);
  EXPECT_EQ(anonymous_nick_number(11), 20021u);
  EXPECT_EQ(anonymous_nick_number(0), 10000u);
  // 911 * L wraps at 2^32 before the modulo.
  EXPECT_EQ(anonymous_nick_number(4714696), 130760u);
}

}  // namespace
}  // namespace gc::chat
