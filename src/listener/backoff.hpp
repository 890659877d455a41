#pragma once
// How long to wait before asking Twitch again after a failure that passes by itself (no network, 5xx, 429).
//
// The nominal waits double from 2 s to at most 60 s (2, 4, 8, 16, 32, 60, 60, ...); each wait is drawn at random
// between half and all of its nominal value, so that many programs cut off by the same outage do not come back in
// step, and no wait is ever longer than the nominal one. A success resets the sequence.

#include <chrono>

#include "base/random.hpp"

namespace gc::listener {

inline constexpr std::chrono::milliseconds kBackoffFirst{2'000};
inline constexpr std::chrono::milliseconds kBackoffLongest{60'000};

class Backoff {
 public:
  explicit Backoff(RandomSource* random = nullptr) : random_(random) {}
  // The wait before the next attempt; every call counts one more failure.
  [[nodiscard]] std::chrono::milliseconds next();
  void reset() { failures_ = 0; }
  [[nodiscard]] int failures() const { return failures_; }
  // The nominal wait of the `failures`-th failure in a row (1-based).
  [[nodiscard]] static std::chrono::milliseconds nominal(int failures);

 private:
  RandomSource* random_;
  int failures_ = 0;
};

// Whole seconds, rounded up, as the status lines give a wait.
[[nodiscard]] long long whole_seconds(std::chrono::milliseconds wait);

}  // namespace gc::listener
