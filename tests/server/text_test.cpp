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
  for (const auto& c : cases) EXPECT_EQ(unicode::to_valid_utf8(c.in), c.out) << testing::PrintToString(c.in);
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

}  // namespace
}  // namespace gc::server
