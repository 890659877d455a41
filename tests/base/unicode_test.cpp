/*
 * Checks trimming, splitting, lower-casing and validation of UTF-8 text against tables of byte
 * strings. Trimming and splitting agree on what white space is: it reaches well beyond ASCII but
 * leaves out the zero-width space, and ill-formed bytes count as text. Lower-casing follows the
 * full Unicode mapping and hands ill-formed text back unchanged. Some literals are split in two
 * because a hex escape would otherwise take in a following letter such as "b" as another digit.
 */
#include "base/unicode.hpp"
#include "base/white_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gc::unicode::is_blank;
using gc::unicode::is_valid_utf8;
using gc::unicode::split_at_white_space;
using gc::unicode::to_lower_full;
using gc::unicode::trim;
using gc::unicode::trim_end;
using gc::unicode::trim_start;
using gc::unicode::trim_white_space;
using gc::unicode::white_space_at;

// A row shared by the first trimming and lower-casing tables. The later test with a local struct
// of the same name hides this one inside its body.
struct Case {
  const char* label;
  std::string input;
  std::string expected;
};

TEST(UnicodeTrim, strips_every_white_space_character_at_both_ends_only) {
  // The last row shows both ends at work: from the front the walk stops at once on the byte FF,
  // from the back it removes the space and then stops at the same byte.
  const std::vector<Case> cases = {
      {"ascii", "  word\t\n", "word"},
      {"inner space stays", " two words ", "two words"},
      {"vertical tab and form feed", "\v\fx\r", "x"},
      {"next line U+0085", "\xC2\x85word\xC2\x85", "word"},
      {"no-break space U+00A0", "\xC2\xA0word", "word"},
      {"ogham space U+1680", "\xE1\x9A\x80word", "word"},
      {"en quad to hair space", "\xE2\x80\x80\xE2\x80\x8Aword\xE2\x80\x85", "word"},
      {"line and paragraph separators", "\xE2\x80\xA8word\xE2\x80\xA9", "word"},
      {"narrow no-break and math space", "\xE2\x80\xAFword\xE2\x81\x9F", "word"},
      {"ideographic space", "\xE3\x80\x80word\xE3\x80\x80", "word"},
      {"zero width space is not white space", "\xE2\x80\x8Bword", "\xE2\x80\x8Bword"},
      {"only white space", " \xE3\x80\x80\t", ""},
      {"empty", "", ""},
      {"inner ideographic space stays", "a\xE3\x80\x80" "b", "a\xE3\x80\x80" "b"},
      {"ill-formed byte is not trimmed", "\xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.input), c.expected) << c.label;
}

TEST(UnicodeLower, applies_full_default_mapping_in_every_script) {
  const std::vector<Case> cases = {
      {"ascii", "BadWord", "badword"},
      {"latin accents", "\xC3\x89\xC3\x80", "\xC3\xA9\xC3\xA0"},                       // ÉÀ -> éà
      {"cyrillic", "\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},            // ПРИ -> при
      {"greek final sigma", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},                    // ΟΣ -> ος
      {"greek medial sigma", "\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},                   // ΣΟ -> σο
      // İ (U+0130) has a full mapping to i + combining dot above: one character becomes two.
      {"dotted capital I expands", "\xC4\xB0", "i\xCC\x87"},
      // No Turkish rule: plain I lower-cases to i, not dotless ı.
      {"no language rules", "I", "i"},
      {"deseret beyond the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},               // U+10400 -> U+10428
      {"already lower", "word", "word"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.input), c.expected) << c.label;
}

TEST(UnicodeValidity, refuses_ill_formed_sequences) {
  // The surrogate row would decode to U+D800 and the one after it to U+110000, one past the last
  // code point. C0 AF spells "/" in two bytes where one is enough.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x93\x8E", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong solidus
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

TEST(UnicodeTrim, TrimsWhiteSpaceOfTheWholeUnicodeSetOnly) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"  a b  ", "a b"},
      {"\r\n{\"x\":1}\r\n", "{\"x\":1}"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},         // no-break space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},     // zero-width space is not white space
      {"\x0B\x0C" "x", "x"},                  // vertical tab and form feed are
      {"x\xFF ", "x\xFF"},                    // an invalid byte stops trimming
      {"   ", ""},
  };
  // PrintToString escapes the bytes, so a failure over invisible or invalid characters can still
  // be read.
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(UnicodeSplit, SplitsAtRunsOfWhiteSpace) {
  // The tab and space form one separator, and the line end after the last word adds no empty word,
  // which leaves exactly three.
  const auto words = split_at_white_space("GET\t /x  HTTP/1.1\r\n");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "GET");
  EXPECT_EQ(words[1], "/x");
  EXPECT_EQ(words[2], "HTTP/1.1");
  EXPECT_TRUE(split_at_white_space(" \r\n").empty());
}

TEST(UnicodeLower, UsesFullCaseMapping) {
  EXPECT_EQ(to_lower_full("HTML"), "html");
  EXPECT_EQ(to_lower_full("\xC3\x84" "B"), "\xC3\xA4" "b");  // Ä -> ä
  // Three bytes shrink to a single ASCII letter, so non-ASCII input can turn into plain ASCII.
  EXPECT_EQ(to_lower_full("\xE2\x84\xAA"), "k");              // Kelvin sign -> k
}

TEST(UnicodeTrim, each_end_stops_at_the_first_character_that_is_not_white_space) {
  struct EndCase {
    const char* label;
    std::string input, start, end;
  };
  // E3 80 80 is the ideographic space, and without its third byte it is plain text. In the stray
  // continuation row, trimming from the end must take exactly E3 80 80 and leave the 80 before it,
  // which belongs to no character.
  const std::vector<EndCase> cases = {
      {"ascii both ends", " \tx y\r\n", "x y\r\n", " \tx y"},
      {"next line and no-break space", "\xC2\x85x\xC2\xA0", "x\xC2\xA0", "\xC2\x85x"},
      {"ideographic space", "\xE3\x80\x80x\xE3\x80\x80", "x\xE3\x80\x80", "\xE3\x80\x80x"},
      {"cut-off space sequence is no space", "\xE3\x80x\xE3\x80", "\xE3\x80x\xE3\x80", "\xE3\x80x\xE3\x80"},
      {"stray continuation before a space", "x\x80\xE3\x80\x80", "x\x80\xE3\x80\x80", "x\x80"},
      {"multibyte letters stay", "\xC3\xA9 ", "\xC3\xA9 ", "\xC3\xA9"},
      {"white space only", " \xE2\x80\xA8 ", "", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_start(c.input), c.start) << c.label;
    EXPECT_EQ(trim_end(c.input), c.end) << c.label;
    // Text is blank exactly when trimming its start leaves nothing, which makes empty text blank
    // too.
    EXPECT_EQ(is_blank(c.input), c.start.empty()) << c.label;
  }
}

TEST(UnicodeSplit, an_ill_formed_sequence_is_text_and_never_swallows_the_space_after_it) {
  struct SplitCase {
    const char* label;
    std::string input;
    std::vector<std::string> words;
  };
  // In the cut-off row E2 announces three bytes but only 82 follows. Skipping three bytes on trust
  // would swallow the space and give one word instead of two.
  const std::vector<SplitCase> cases = {
      {"unicode spaces", "a\xE3\x80\x80" "b\xC2\xA0\xC2\xA0" "c", {"a", "b", "c"}},
      {"cut-off lead then space", "a\xE2\x82 b", {"a\xE2\x82", "b"}},
      {"lone continuation", "\x80 x", {"\x80", "x"}},
      {"multibyte words", "caf\xC3\xA9 \xF0\x9F\x98\x80", {"caf\xC3\xA9", "\xF0\x9F\x98\x80"}},
      {"zero-width space is no separator", "a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},
  };
  for (const auto& c : cases) {
    const auto words = split_at_white_space(c.input);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words) << c.label;
  }
}

TEST(UnicodeWhiteSpace, gives_the_length_of_the_space_character_at_a_place) {
  const std::string text = "a \xE3\x80\x80\xC2\xA0\xE3\x80";
  // One entry per byte: the space at 1 has length 1, the ideographic space at 2 has 3 and the
  // no-break space at 5 has 2. Places inside a character give 0, as does the cut-off sequence at
  // 7.
  const std::vector<std::size_t> lengths = {0, 1, 3, 0, 0, 2, 0, 0, 0};
  for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(white_space_at(text, i), lengths[i]) << i;
}

TEST(UnicodeLower, ill_formed_text_comes_back_as_it_was) {
  // One bad byte keeps the whole text as it was, including the valid capitals around it, so a
  // caller cannot take the result to be lower-case.
  EXPECT_EQ(to_lower_full("A\xFF" "B"), "A\xFF" "B");
  EXPECT_EQ(to_lower_full("\xC3\x84\xC3"), "\xC3\x84\xC3");
}

}  // namespace
