/*
 * Checks that changing case and comparing without case affect the ASCII letters alone and leave
 * other bytes as they are. Each test walks a table and prints the row on failure, so a new case is
 * one more row. Bytes from 0x80 up are plain data here, whatever encoding they come from.
 */
#include "base/ascii_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AsciiCase, changes_only_the_ascii_letters) {
  struct Case {
    const char* label;
    std::string input, lower, upper;
  };
  // The characters @ [ ` { sit directly outside A-Z and a-z, so a range check that is off by one
  // would change one of them.
  const std::vector<Case> cases = {
      {"mixed ascii", "Content-Type: X1", "content-type: x1", "CONTENT-TYPE: X1"},
      {"letters next to the range", "@[`{", "@[`{", "@[`{"},
      {"utf-8 stays byte for byte", "\xC3\x84pfel \xC3\xA9", "\xC3\x84pfel \xC3\xA9", "\xC3\x84PFEL \xC3\xA9"},
      {"latin-1 bytes are not letters", "\xC4\xE4", "\xC4\xE4", "\xC4\xE4"},
      {"nul kept", std::string("A\0B", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gc::ascii_lower(c.input), c.lower) << c.label;
    EXPECT_EQ(gc::ascii_upper(c.input), c.upper) << c.label;
  }
}

TEST(AsciiCase, compares_and_matches_prefixes_ignoring_ascii_case_only) {
  struct Case {
    std::string a, b;
    bool equal, prefix;
  };
  // 0x84 and 0xA4 differ by 0x20, the same gap as between A and a, so folding that bit without a
  // letter check would wrongly match them.
  const std::vector<Case> cases = {
      {"LocalHost", "localhost", true, true},
      {"Transfer-Encoding: chunked", "transfer-encoding:", false, true},
      {"host", "hosts", false, false},
      {"\xC3\x84", "\xC3\xA4", false, false},  // Ä and ä differ outside ASCII
      {"", "", true, true},
      {"x", "", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gc::equals_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(gc::starts_with_ignore_ascii_case(c.a, c.b), c.prefix) << c.a << " / " << c.b;
  }
  // Compiles only while both functions can be evaluated in constant expressions.
  static_assert(gc::ascii_lower('Q') == 'q' && gc::ascii_upper('q') == 'Q' && gc::ascii_lower('1') == '1');
}

}  // namespace
