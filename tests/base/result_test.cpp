/*
 * Checks that an error raised in one function reaches the caller of another with its message
 * intact, and that each listed error kind has a fixed word. Two small helpers form the chain: one
 * yields a value or a failure, the other unwraps that result and doubles it.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

namespace gc {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return fail("not positive");
  return v;
}

Result<int> doubled(int v) {
  // On failure GC_TRY returns the error from this function at once, so the doubling runs on a
  // positive value only: 4 gives 8, while -1 ends here with "not positive".
  int x = GC_TRY(parse_positive(v));
  return x * 2;
}

TEST(Result, try_propagates_the_first_error_message) {
  EXPECT_EQ(doubled(4).value(), 8);
  ASSERT_FALSE(doubled(-1).has_value());
  EXPECT_EQ(doubled(-1).error().message, "not positive");
}

// The words the dashboard's pages decide by: renaming a kind here would change what every page reads.
TEST(ErrorKind, each_kind_has_the_word_the_pages_read) {
  const std::pair<ErrorKind, std::string_view> words[] = {
      {ErrorKind::other, "other"},
      {ErrorKind::not_found, "not_found"},
      {ErrorKind::too_large, "too_large"},
      {ErrorKind::offline, "offline"},
      {ErrorKind::sign_in_refused, "sign_in_refused"},
      {ErrorKind::already_running, "already_running"},
      {ErrorKind::address_in_use, "address_in_use"},
      {ErrorKind::unreachable, "unreachable"},
      {ErrorKind::timed_out, "timed_out"},
      {ErrorKind::connection_lost, "connection_lost"},
      {ErrorKind::unsupported, "unsupported"},
      {ErrorKind::cancelled, "cancelled"},
      {ErrorKind::quota_used_up, "quota_used_up"},
  };
  for (const auto& [kind, word] : words) EXPECT_EQ(error_kind_word(kind), word);
  // Given only a kind and a message, the error's status stays 0.
  const Error refused = fail(ErrorKind::sign_in_refused, "sign in again").error();
  EXPECT_EQ(refused.kind, ErrorKind::sign_in_refused);
  EXPECT_EQ(refused.status, 0);
}

}  // namespace
}  // namespace gc
