// Twitch's tagged IRC lines into ChatLines: what makes a line a chat message and how tags raise the flags.
#include "bot/chat_line.hpp"

#include <gtest/gtest.h>

namespace gc::bot_test {
namespace {

// Feeds single raw IRC lines to the parser and compares the fields it fills in, then checks the
// two helpers that count emotes and pick out the command word. A line either yields a complete
// chat message or nothing at all, so the tests look at the optional first and at the fields after
// it. No state is shared between lines.
TEST(ChatLineParse, tags_prefix_and_text) {
  struct Case {
    const char* line;
    bool chat;
    const char* user;
    bool privileged, vip, subscriber, first;
    std::uint32_t emotes;
  };
  // Either source is enough for privileged: a moderator badge wins over mod=0, and mod=1 works
  // with empty badges. A founder badge counts as subscriber, and an empty display-name falls back
  // to the nick in the prefix. The emote tag 25:0-4,6-10/354:12-16 holds two ranges and one more,
  // hence 3. A PRIVMSG with empty text is not a chat message.
  const std::vector<Case> cases = {
      {"@badges=broadcaster/1;display-name=Alice;id=a1;user-id=9 :alice!alice@alice.tmi.twitch.tv PRIVMSG #alice :hi",
       true, "Alice", true, false, false, false, 0},
      {"@mod=0;badges=moderator/1 :bob!bob@x PRIVMSG #alice :hi", true, "bob", true, false, false, false, 0},
      {"@mod=1;badges= :bob!bob@x PRIVMSG #alice :hi", true, "bob", true, false, false, false, 0},
      {"@badges=founder/0;display-name= :carl!carl@x PRIVMSG #alice :hi", true, "carl", false, false, true, false, 0},
      {"@badges=vip/1,subscriber/12;first-msg=1;emotes=25:0-4,6-10/354:12-16 :d!d@x PRIVMSG #alice :hi", true, "d",
       false, true, true, true, 3},
      // Badge set ids are compared whole: a made-up badge that merely contains a word raises nothing.
      {"@badges=notmoderator/1,vipx/1 :e!e@x PRIVMSG #alice :hi", true, "e", false, false, false, false, 0},
      {"@mod=1;mod=0 :f!f@x PRIVMSG #alice :hi", true, "f", true, false, false, false, 0},
      {":g!g@x PRIVMSG #alice :plain line\r\n", true, "g", false, false, false, false, 0},
      {"@badges=;color=#FF0000 :h PRIVMSG #alice :no bang in prefix", true, "h", false, false, false, false, 0},
      {":i!i@x PRIVMSG #alice :", false, "", false, false, false, false, 0},
      {":i!i@x PRIVMSG #alice no colon", false, "", false, false, false, false, 0},
      {"@badges=moderator/1", false, "", false, false, false, false, 0},
      {"@id=1 :tmi.twitch.tv USERNOTICE #alice :subscribed", false, "", false, false, false, false, 0},
      {":tmi.twitch.tv NOTICE * :Login authentication failed", false, "", false, false, false, false, 0},
      {"PING :tmi.twitch.tv", false, "", false, false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = bot::parse_chat_line(c.line);
    ASSERT_EQ(got.has_value(), c.chat);
    // For lines that are not chat, the remaining columns of the row are only fillers, and there is
    // no value to compare them with.
    if (!got) continue;
    EXPECT_EQ(got->user, c.user);
    EXPECT_EQ(got->privileged, c.privileged);
    EXPECT_EQ(got->vip, c.vip);
    EXPECT_EQ(got->subscriber, c.subscriber);
    EXPECT_EQ(got->first_message, c.first);
    EXPECT_EQ(got->emotes, c.emotes);
  }
}

TEST(ChatLineParse, ids_and_the_text_after_the_first_separator) {
  // Only the first separator divides the header from the text, so the second PRIVMSG stays part of
  // what the viewer wrote. All trailing line-break characters go, even the doubled carriage
  // return.
  auto got = bot::parse_chat_line("@id=abc;user-id=42 :u!u@x PRIVMSG #c :a :b PRIVMSG #d :e\r\r\n");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->message_id, "abc");
  EXPECT_EQ(got->user_id, "42");
  EXPECT_EQ(got->text, "a :b PRIVMSG #d :e");
  auto plain = bot::parse_chat_line(":u!u@x PRIVMSG #c :x");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->user_id.empty());
  EXPECT_TRUE(plain->message_id.empty());
}

TEST(ChatLineParse, emote_counting_and_command_words) {
  EXPECT_EQ(bot::count_emotes(""), 0u);
  EXPECT_EQ(bot::count_emotes("25:0-4,6-10/354:12-16"), 3u);
  // An entry without a colon has no ranges and adds nothing, so only 25:1-2 counts.
  EXPECT_EQ(bot::count_emotes("noc/25:1-2"), 1u);
  EXPECT_EQ(bot::count_emotes("25:0-1:7"), 1u);
  EXPECT_EQ(bot::irc_command("@a=b :tmi.twitch.tv NOTICE * :x"), "NOTICE");
  // The command is read from its place after the tags and prefix. Searching the whole line would
  // take the viewer's word NOTICE for a server notice.
  EXPECT_EQ(bot::irc_command(":u!u@x PRIVMSG #c :NOTICE authentication failed"), "PRIVMSG");
  EXPECT_EQ(bot::irc_command("PING :tmi"), "PING");
}

}  // namespace
}  // namespace gc::bot_test
