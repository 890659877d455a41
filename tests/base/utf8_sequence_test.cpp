// The one UTF-8 walk: where a character ends, how many there are, and where text may be cut.
#include "base/utf8_sequence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gc::utf8 {
namespace {

TEST(Utf8Sequence, characters_counted_and_cut) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
    std::vector<std::size_t> prefix;  // prefix_bytes for 0, 1, 2, ...
  };
  // The index into prefix is a number of characters, the value their length in bytes. For the
  // second row the characters take 2, 4 and 1 bytes, giving 0, 2, 6 and 7; asking for a fourth
  // stays at 7.
  const std::vector<Case> cases = {
      {"ascii", "ab", 2, {0, 1, 2, 2}},
      {"two and four bytes", "\xC3\xA9\xF0\x9F\x98\x80!", 3, {0, 2, 6, 7, 7}},
      {"a truncated sequence at the end is one character", "a\xE2\x82", 2, {0, 1, 3}},
      {"a bad byte inside ends the subpart before it", "\xE2\x82" "A", 2, {0, 2, 3}},
      {"a surrogate's lead cannot start it: each byte alone", "\xED\xA0\x80", 3, {0, 1, 2, 3}},
      {"stray continuation bytes one each", "\x80\x80", 2, {0, 1, 2}},
      {"empty", "", 0, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count(c.text), c.count);
    for (std::size_t n = 0; n < c.prefix.size(); ++n) EXPECT_EQ(prefix_bytes(c.text, n), c.prefix[n]) << n;
  }
}

TEST(Utf8Sequence, byte_cuts_step_back_to_a_character_start) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, é, an emoji: starts at 0, 1, 3
  // Cuts 4 to 6 fall inside the emoji and go back to 3, while cut 8 lies past the end and is held
  // to the text's 7 bytes.
  const std::vector<std::size_t> want = {0, 1, 1, 3, 3, 3, 3, 7, 7};
  for (std::size_t cut = 0; cut < want.size(); ++cut) EXPECT_EQ(boundary_at_or_before(text, cut), want[cut]) << cut;
  // Counting takes each stray byte as a character, yet a cut between the two steps back to 0.
  EXPECT_EQ(boundary_at_or_before("\x80\x80", 1), 0u);
}

TEST(Utf8Sequence, lead_bytes_and_code_points) {
  EXPECT_EQ(claimed_length('a'), 1u);
  // A continuation byte claims one byte, not zero, so a walk that steps by this length still moves
  // forward.
  EXPECT_EQ(claimed_length(0x80), 1u);
  EXPECT_EQ(claimed_length(0xC3), 2u);
  EXPECT_EQ(claimed_length(0xE2), 3u);
  EXPECT_EQ(claimed_length(0xF0), 4u);
  const std::string text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  EXPECT_EQ(decode(p, 2), U'\u00E9');
  // The offsets add up the lengths before them: 2 for the first character, then 2 + 3 = 5.
  EXPECT_EQ(decode(p + 2, 3), U'\u20AC');
  EXPECT_EQ(decode(p + 5, 4), U'\U0001F600');
  const Sequence cut = sequence_in("\xF0\x9F\x98", 0);
  EXPECT_FALSE(cut.valid);
  // F0 claims four bytes but three are there; they are held together as one invalid character.
  EXPECT_EQ(cut.character, 3u);
}

}  // namespace
}  // namespace gc::utf8
