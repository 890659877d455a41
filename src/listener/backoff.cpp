/*
 * Computes the wait before a retry from the number of failures counted since the last reset.
 */
#include "listener/backoff.hpp"

#include <algorithm>

namespace gc::listener {

std::chrono::milliseconds Backoff::nominal(int failures) {
  std::chrono::milliseconds wait = kBackoffFirst;
  // Stops at the cap, so a large count cannot overflow. Six failures reach 64 s, cut to 60 s
  // below.
  for (int i = 1; i < failures && wait < kBackoffLongest; ++i) wait *= 2;
  return std::min(wait, kBackoffLongest);
}

std::chrono::milliseconds Backoff::next() {
  const auto full = nominal(++failures_);
  RandomSource& random = random_ ? *random_ : system_random();
  // For the first failure half is 1000 ms, and the draw adds 0 to 1000 ms.
  const auto half = full.count() / 2;
  return std::chrono::milliseconds(half + static_cast<long long>(random.below(static_cast<std::uint64_t>(full.count() - half) + 1)));
}

long long whole_seconds(std::chrono::milliseconds wait) { return (wait.count() + 999) / 1000; }

}  // namespace gc::listener
