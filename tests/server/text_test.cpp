#include "server/text.hpp"

#include <gtest/gtest.h>

namespace gc::server {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    std::string in, out;
  };
  const std::string R = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC3", R},                                 // truncated two-byte sequence
      {"\xE2\x82", R},                             // truncated three-byte sequence is one unit
      {"\xE2\x82" "A", R + "A"},
      {"\xF0\x9F\x98", R},                         // truncated four-byte sequence is one unit
      {"\xED\xA0\x80", R + R + R},                 // a surrogate: the lead cannot start it, each byte replaced
      {"\xC0\xAF", R + R},                         // overlong lead
      {"\xF4\x90\x80\x80", R + R + R + R},         // above U+10FFFF
      {"\x80\x80", R + R},                         // stray continuation bytes
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // a valid emoji
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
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
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(UnicodeSplit, SplitsAtRunsOfWhiteSpace) {
  const auto words = split_unicode_space("GET\t /x  HTTP/1.1\r\n");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "GET");
  EXPECT_EQ(words[1], "/x");
  EXPECT_EQ(words[2], "HTTP/1.1");
  EXPECT_TRUE(split_unicode_space(" \r\n").empty());
}

TEST(UnsignedDecimal, AcceptsOnlyAnOptionalPlusAndDigits) {
  struct Case {
    std::string in;
    bool ok;
    unsigned long long value;
  };
  const std::vector<Case> cases = {
      {"0", true, 0},           {"+12", true, 12},    {"18446744073709551615", true, 18446744073709551615ull},
      {"18446744073709551616", false, 0},             {"-1", false, 0},   {"", false, 0},
      {"+", false, 0},          {"1 2", false, 0},    {"0x10", false, 0}, {"12abc", false, 0},
  };
  for (const auto& c : cases) {
    unsigned long long v = 99;
    EXPECT_EQ(parse_unsigned_decimal(c.in, v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.in;
    }
  }
}

TEST(UnicodeLower, UsesFullCaseMapping) {
  EXPECT_EQ(unicode_lower("HTML"), "html");
  EXPECT_EQ(unicode_lower("\xC3\x84" "B"), "\xC3\xA4" "b");  // Ä -> ä
  EXPECT_EQ(unicode_lower("\xE2\x84\xAA"), "k");              // Kelvin sign -> k
}

}  // namespace
}  // namespace gc::server
