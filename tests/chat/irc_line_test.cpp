// The IRC reader both Twitch chat consumers share: line shapes, tag blocks and their escapes.
#include "chat/irc_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gc::chat {
namespace {

// Expected fields of one line. The has_trailing flag is needed because an empty trailing and no
// trailing both leave the text empty: ":n PRIVMSG #c :" has one, "CLEARCHAT #c" has none.
struct Parts {
  std::string tags, source, command, params, trailing;
  bool has_trailing = false;
  std::string nick;
};

TEST(IrcLine, line_shapes) {
  struct Case {
    const char* name;
    std::string line;
    // Empty when the reader must refuse the line because it holds no command.
    std::optional<Parts> want;
  };
  // A doubled backslash here is one character in the line, so "a\\s:b" reads a, backslash, s,
  // colon, b. The tag block is expected back with its escapes still in place; undoing them is left
  // to unescape_tag_value.
  const std::vector<Case> cases = {
      {"tags, source, params and trailing", "@a=b;c=d :n!u@h PRIVMSG #chan :hi there",
       Parts{"a=b;c=d", "n!u@h", "PRIVMSG", "#chan", "hi there", true, "n"}},
      {"bare command", "RECONNECT", Parts{"", "", "RECONNECT", "", "", false, ""}},
      {"CR LF at the end belong to no field", "RECONNECT\r\n", Parts{"", "", "RECONNECT", "", "", false, ""}},
      {"trailing without middle params", "PING :tmi.twitch.tv", Parts{"", "", "PING", "", "tmi.twitch.tv", true, ""}},
      {"empty trailing is still a trailing", ":n PRIVMSG #c :", Parts{"", "n", "PRIVMSG", "#c", "", true, "n"}},
      {"no trailing", ":tmi.twitch.tv CLEARCHAT #c", Parts{"", "tmi.twitch.tv", "CLEARCHAT", "#c", "", false, "tmi.twitch.tv"}},
      {"several middle params", ":tmi.twitch.tv CAP * ACK :twitch.tv/tags",
       Parts{"", "tmi.twitch.tv", "CAP", "* ACK", "twitch.tv/tags", true, "tmi.twitch.tv"}},
      {"only the first ' :' starts the trailing", ":n PRIVMSG #c :a :b PRIVMSG #d :e",
       Parts{"", "n", "PRIVMSG", "#c", "a :b PRIVMSG #d :e", true, "n"}},
      {"a colon inside a param is no trailing", ":n PRIVMSG #c:x :y", Parts{"", "n", "PRIVMSG", "#c:x", "y", true, "n"}},
      {"a numeric reply", ":tmi.twitch.tv 001 justinfan1 :Welcome, GLHF!",
       Parts{"", "tmi.twitch.tv", "001", "justinfan1", "Welcome, GLHF!", true, "tmi.twitch.tv"}},
      {"empty tag block", "@ :n PRIVMSG #c :x", Parts{"", "n", "PRIVMSG", "#c", "x", true, "n"}},
      {"a tag value holding ' :' is no trailing", "@k=a\\s:b :n NOTICE #c :x",
       Parts{"k=a\\s:b", "n", "NOTICE", "#c", "x", true, "n"}},
      {"nick without user and host", ":justinfan1 JOIN #c", Parts{"", "justinfan1", "JOIN", "#c", "", false, "justinfan1"}},
      {"tag block alone", "@badges=vip/1", std::nullopt},
      {"prefix alone", ":tmi.twitch.tv", std::nullopt},
      {"tags and prefix without a command", "@a=b :tmi.twitch.tv", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = read_irc_line(c.line);
    // Presence is compared before anything is dereferenced. When both are empty the case is
    // complete and the loop moves on.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->tags, c.want->tags);
    EXPECT_EQ(got->source, c.want->source);
    EXPECT_EQ(got->command, c.want->command);
    EXPECT_EQ(got->params, c.want->params);
    EXPECT_EQ(got->trailing, c.want->trailing);
    EXPECT_EQ(got->has_trailing, c.want->has_trailing);
    EXPECT_EQ(got->nick(), c.want->nick);
  }
}

TEST(IrcLine, frames_split_into_lines_and_pings_answered) {
  std::vector<std::string> lines;
  // The doubled CR LF encloses an empty line, which is not handed on, while "last" is delivered
  // although nothing ends it.
  for_each_irc_line("PING :a\r\n\r\n:n PRIVMSG #c :x\r\nlast", [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"PING :a", ":n PRIVMSG #c :x", "last"}));
  lines.clear();
  // Returning false stops the walk after the current line: "two" is still delivered, "three" is
  // not.
  for_each_irc_line("one\r\ntwo\r\nthree", [&](std::string_view line) {
    lines.emplace_back(line);
    return line != "two";
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));

  // The reply repeats the ping's parameter. Only the command decides, so a chat message whose text
  // is PING gets no reply.
  EXPECT_EQ(irc_pong("PING :tmi.twitch.tv"), "PONG :tmi.twitch.tv");
  EXPECT_EQ(irc_pong("PING"), "PONG");
  EXPECT_EQ(irc_pong(":n PRIVMSG #c :PING"), std::nullopt);
  EXPECT_EQ(irc_command("@a=b :tmi.twitch.tv NOTICE * :x"), "NOTICE");
  EXPECT_EQ(irc_command("@a=b"), "");
  // The length 23 is passed so that the string keeps its final NUL, which a plain literal would
  // lose. CR, LF and NUL each turn into one space, so the length stays the same and the second
  // command can no longer start a line of its own.
  EXPECT_EQ(irc_safe(std::string("JOIN #a\r\nPRIVMSG #b :x\0", 23)), "JOIN #a  PRIVMSG #b :x ");
}

// Keys and values are handed over raw, with escapes kept. That lets the split look at ";" alone: a
// semicolon inside a value is written as backslash and colon, and so never ends a tag.
TEST(IrcLine, tag_blocks) {
  struct Case {
    const char* name;
    std::string block;
    std::vector<std::pair<std::string, std::string>> want;
  };
  const std::vector<Case> cases = {
      {"plain", "a=1;b=2", {{"a", "1"}, {"b", "2"}}},
      {"empty value and no value", "a=;b", {{"a", ""}, {"b", ""}}},
      {"empty tags skipped", ";;a=1;;", {{"a", "1"}}},
      {"a tag without a key skipped", "=x;a=1", {{"a", "1"}}},
      {"'=' inside a value stays in it", "a=x=y", {{"a", "x=y"}}},
      {"escaped semicolon does not end the tag", "a=x\\:y;b=2", {{"a", "x\\:y"}, {"b", "2"}}},
      {"a value ending in a backslash keeps the next tag", "a=x\\;b=2", {{"a", "x\\"}, {"b", "2"}}},
      {"client-only and vendor keys", "+example.com/k=v;twitch.tv/x=1", {{"+example.com/k", "v"}, {"twitch.tv/x", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> got;
    for_each_tag(c.block, [&](std::string_view k, std::string_view v) { got.emplace_back(k, v); });
    EXPECT_EQ(got, c.want);
  }
  // Every tag's bounds, wherever its ";" and "=" fall against the 16-byte steps the reader takes: blocks of every
  // length up to 70 made of short pieces, each read against the block split by hand.
  const std::vector<std::string> pieces = {"a=1", "", "=x", "key", "k=", "long-key-name=some value", "v=x=y", "b=;"};
  // Taking n modulo 71 gives lengths 0 to 70, each at least five times. With eight pieces, k * 7 +
  // 3 makes a block alternate between two of them: n = 9 starts at piece 1, goes to piece 2 and
  // back, and gives ";=x;;=x;;".
  for (std::size_t n = 0; n < 400; ++n) {
    std::string block;
    for (std::size_t k = n; block.size() < n % 71; k = k * 7 + 3) block += pieces[k % pieces.size()] + ";";
    // Whole pieces can overshoot the target, so the block is cut to size, often in the middle of a
    // tag. For n = 5 the long piece is cut to "long-", a key without a value.
    block.resize(n % 71);
    std::vector<std::pair<std::string, std::string>> want, got;
    // The plain split that serves as the reference. It drops empty tags and tags that start with
    // "=", and divides at the first "=", so "v=x=y" gives v and "x=y".
    std::string_view rest = block;
    while (true) {
      const std::string_view tag = rest.substr(0, rest.find(';'));
      const auto eq = tag.find('=');
      if (!tag.empty() && eq != 0)
        want.emplace_back(tag.substr(0, eq), eq == std::string_view::npos ? "" : tag.substr(eq + 1));
      // The tag fills the rest only when no ";" is left. A block that ends in ";" takes one more
      // turn with an empty rest, which adds nothing and then stops here.
      if (tag.size() == rest.size()) break;
      rest.remove_prefix(tag.size() + 1);
    }
    for_each_tag(block, [&](std::string_view k, std::string_view v) { got.emplace_back(k, v); });
    // Stops at the first mismatch and prints its block, as the loop counter alone would not show
    // what was read.
    ASSERT_EQ(got, want) << "block: " << block;
  }
  // A repeated key gives its last value. The whole key has to match, so msg-id is not found inside
  // target-msg-id, and a missing key gives empty text.
  EXPECT_EQ(tag_value("id=1;target-msg-id=x;id=2", "id"), "2");
  EXPECT_EQ(tag_value("target-msg-id=x", "msg-id"), "");
  EXPECT_EQ(tag_value("", "id"), "");
}

// C++ halves the backslashes first: "a\\\\sb" is two backslashes before the s. Escapes are read
// from left to right, so those two form one pair and the s stays a letter.
TEST(IrcLine, tag_value_escapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"a\\sb", "a b"},
      {"a\\:b", "a;b"},
      {"a\\\\b", "a\\b"},
      {"a\\\\sb", "a\\sb"},  // an escaped backslash before "s" is no space
      {"a\\r\\nb", "a\r\nb"},
      {"a\\xb", "axb"},  // unknown escape: the character alone
      {"end\\", "end"},  // a lone backslash at the end is dropped
      {"\\\\", "\\"},
      {"\\s\\s", "  "},
      {"", ""},
  };
  for (const auto& [raw, want] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(unescape_tag_value(raw), want);
  }
}

TEST(IrcLine, badges_and_emotes) {
  // The id before "/" is compared whole and with its case, so neither "moderators" nor "Moderator"
  // counts as "moderator". A badge without a version matches too.
  EXPECT_TRUE(has_badge("moderator/1,subscriber/12", "subscriber"));
  EXPECT_FALSE(has_badge("moderators/1,Moderator/1", "moderator"));
  EXPECT_TRUE(has_badge("vip", "vip"));
  EXPECT_FALSE(has_badge("", "vip"));
  std::vector<std::string> ids;
  // The version after "/" is cut off. An empty entry between two commas is still handed over, as
  // an empty id.
  for_each_badge("predictions/blue-1,,vip/1", [&](std::string_view id) { ids.emplace_back(id); });
  EXPECT_EQ(ids, (std::vector<std::string>{"predictions", "", "vip"}));
  // Counts the ranges and not the emote ids: two for 25 and one for 354 make 3. Slashes at the
  // edges and an underscore in an id add nothing.
  EXPECT_EQ(count_emotes("25:0-4,6-10/354:12-16"), 3u);
  EXPECT_EQ(count_emotes("/25:1-2/"), 1u);
  EXPECT_EQ(count_emotes("emotesv2_abc:0-3"), 1u);
}

}  // namespace
}  // namespace gc::chat
