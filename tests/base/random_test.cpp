#include "base/random.hpp"

#include <cstring>
#include <deque>

#include <gtest/gtest.h>

namespace {

// Hands out the 64-bit values it was given, in order.
class ScriptedRandom final : public gc::RandomSource {
 public:
  explicit ScriptedRandom(std::deque<uint64_t> values) : values_(std::move(values)) {}
  void fill(std::span<uint8_t> out) override {
    ASSERT_EQ(out.size(), 8u);
    ASSERT_FALSE(values_.empty());
    std::memcpy(out.data(), &values_.front(), 8);
    values_.pop_front();
  }
  size_t left() const { return values_.size(); }

 private:
  std::deque<uint64_t> values_;
};

TEST(Random, below_rejects_the_partial_top_range) {
  struct Case {
    uint64_t bound;
    std::deque<uint64_t> draws;
    uint64_t expected;
    size_t draws_left;
  };
  const std::vector<Case> cases = {
      // 2^64 mod 3 == 1, so UINT64_MAX (the one value past the last full block) is drawn again.
      {3, {UINT64_MAX, 5}, 2, 0},
      {3, {UINT64_MAX - 1, 7}, (UINT64_MAX - 1) % 3, 1},
      // A power of two has no partial block: every value is accepted.
      {4, {UINT64_MAX}, 3, 0},
      {1, {UINT64_MAX}, 0, 0},
      // 2^64 mod 10 == 6: the top six values are refused.
      {10, {UINT64_MAX, UINT64_MAX - 5, UINT64_MAX - 6}, (UINT64_MAX - 6) % 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    ScriptedRandom random(c.draws);
    EXPECT_EQ(random.below(c.bound), c.expected);
    EXPECT_EQ(random.left(), c.draws_left);
  }
  ScriptedRandom none({});
  EXPECT_EQ(none.below(0), 0u);
}

TEST(Random, seeded_source_repeats_and_seeds_differ) {
  gc::SeededRandom a(42), b(42), c(43);
  std::vector<uint64_t> xa, xb, xc;
  for (int i = 0; i < 8; ++i) {
    xa.push_back(a.next_u64());
    xb.push_back(b.next_u64());
    xc.push_back(c.next_u64());
  }
  EXPECT_EQ(xa, xb);
  EXPECT_NE(xa, xc);
}

TEST(Random, system_source_fills_odd_lengths_and_hex_has_the_asked_length) {
  std::vector<uint8_t> big(4099, 0);
  gc::system_random().fill(big);
  size_t zeros = 0;
  for (uint8_t v : big) zeros += v == 0;
  EXPECT_LT(zeros, 100u);  // about 16 expected; all zero means nothing was written
  const std::string hex = gc::random_hex(6);
  EXPECT_EQ(hex.size(), 12u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(gc::random_hex(16), gc::random_hex(16));
}

}  // namespace
