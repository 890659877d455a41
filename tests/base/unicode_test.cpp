#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gc::unicode::is_valid_utf8;
using gc::unicode::to_lower_full;
using gc::unicode::trim_white_space;

struct Case {
  const char* label;
  std::string input;
  std::string expected;
};

TEST(UnicodeTrim, strips_every_white_space_character_at_both_ends_only) {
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

}  // namespace
