// The shared text rules: command words and keys, arguments, amounts, counter actions, cutting and IRC safety.
#include "bot/chat_text.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace gc::bot_test {
namespace {

// Calls the text helpers one by one, without a session, and pins down their edge cases in tables
// of input and expected result. The first tests cover how a message and a configured name are
// brought to the same lower-case form so that they can be compared, the later ones how numbers are
// read and how outgoing text is cut, cleaned and filled in. The helpers keep no state here, so the
// order of the rows is free.
TEST(CommandWords, a_message_names_a_command_only_after_the_exact_prefix) {
  struct Case {
    const char* text;
    const char* prefix;
    std::optional<std::string> word;
  };
  // A lone "!" gives an empty word, which differs from no word at all. Only one prefix is removed,
  // so "!!points" keeps its second bang. The umlaut literals are split because a hex escape would
  // otherwise swallow the letters B and E as further digits.
  const std::vector<Case> cases = {
      {"  !DISCORD now", "!", "discord"},
      {"! clip", "!", "clip"},
      {"?clip", "?", "clip"},
      {"!clip", "?", std::nullopt},
      {"hello !clip", "!", std::nullopt},
      {"!", "!", ""},
      {"\xE2\x80\x83!\xC3\x9C" "BER x", "!", "\xC3\xBC" "ber"},  // an em space before, an upper-case umlaut
      {"!!points", "!", "!points"},
      {"Hi", "h", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bot::command_word(c.text, c.prefix), c.word);
  }
}

TEST(CommandWords, command_keys_strip_prefixes_and_bangs_and_fall_back_to_the_default) {
  struct Case {
    const char* configured;
    const char* def;
    const char* prefix;
    const char* key;
  };
  const std::vector<Case> cases = {
      {"!clip", "!clip", "?", "clip"},       {"  ", "!sr", "!", "sr"},     {"?" "?!!Gamble", "", "?", "gamble"},
      {"!!!", "!points", "!", ""},           {"", "", "!", ""},            {"\xC3\x84" "rger", "", "!", "\xC3\xA4" "rger"},
      {"!x y", "", "!", "x y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(bot::command_key(c.configured, c.def, c.prefix), c.key);
  }
}

TEST(CommandWords, arguments_drop_the_command_word_and_join_with_single_spaces) {
  EXPECT_EQ(bot::command_args("  !discord   now\tplease ", "!"), "now please");
  EXPECT_EQ(bot::command_args("!!so @@Carol x", "!"), "@@Carol x");
  EXPECT_EQ(bot::command_args("!so", "!"), "");
}

TEST(Amounts, parse_amount_follows_the_all_and_comma_rules) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  // The second argument, 77, is what "all" and "max" stand for. Commas are dropped, and anything
  // else that is not a whole 64-bit number gives 0, including one past the largest value.
  const std::vector<Case> cases = {{"ALL", 77},  {"  max ", 77}, {"1,500", 1500}, {"+5", 5},      {"-5", -5},
                                   {"", 0},      {"1.5", 0},     {"ten", 0},      {"+", 0},       {"9223372036854775808", 0},
                                   {"-9223372036854775808", INT64_MIN}, {"1 000", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bot::parse_amount(c.text, 77), c.expected);
  }
}

TEST(Amounts, counter_actions_need_the_exact_head_and_a_clean_number) {
  using bot::CounterAction;
  using K = CounterAction::Kind;
  struct Case {
    const char* action;
    CounterAction expected;
  };
  // Spaces around the whole action are trimmed, but one after the colon spoils it. The head must
  // be lower case while "reset" may be in any case, and commas are refused here, unlike in
  // amounts.
  const std::vector<Case> cases = {
      {"counter:+1", {K::add, 1}},    {" counter:-2 ", {K::add, -2}}, {"counter:5", {K::add, 5}},
      {"counter:ReSeT", {K::reset, 0}}, {"counter:", {}},              {"counter: 5", {}},
      {"counter:abc", {}},            {"Counter:+1", {}},             {"counter:+", {}},
      {"counter:1,000", {}},          {"counter:99999999999999999999", {}}, {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(bot::parse_counter_action(c.action), c.expected);
  }
}

TEST(ChatOutput, cuts_whole_characters_and_neutralises_line_breaks) {
  std::string emoji;
  for (int i = 0; i < 500; ++i) emoji += "\xF0\x9F\x98\x80";
  const std::string cut = bot::cut_chars(emoji, 450);
  EXPECT_EQ(cut.size(), 450u * 4);
  EXPECT_EQ(bot::count_chars(cut), 450u);
  EXPECT_EQ(bot::cut_chars("short", 450), "short");
  // As a plain literal this text ends at the \0, so the zero byte and the c never reach the
  // function. The next line passes a length of 3 to get a real zero byte through.
  EXPECT_EQ(bot::irc_safe("a\r\nPRIVMSG #x :b\0c"), "a  PRIVMSG #x :b");
  EXPECT_EQ(bot::irc_safe(std::string("a\0b", 3)), "a b");
}

TEST(ChatOutput, templates_replace_every_occurrence_once_in_order) {
  // The inserted text contains the placeholder itself. It must not be searched again, or the
  // replacement would never end.
  EXPECT_EQ(bot::replace_all("{user} and {user}", "{user}", "{user}x"), "{user}x and {user}x");
  EXPECT_EQ(bot::replace_all("no braces", "{user}", "x"), "no braces");
}

}  // namespace
}  // namespace gc::bot_test
