#include "base/result.hpp"

#include <gtest/gtest.h>

namespace gc {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return fail("not positive");
  return v;
}

Result<int> doubled(int v) {
  int x = GC_TRY(parse_positive(v));
  return x * 2;
}

TEST(Result, try_propagates_the_first_error_message) {
  EXPECT_EQ(doubled(4).value(), 8);
  ASSERT_FALSE(doubled(-1).has_value());
  EXPECT_EQ(doubled(-1).error().message, "not positive");
}

}  // namespace
}  // namespace gc
