#pragma once
// A pacing whose clock only moves when the code under test sleeps, with a hook per sleep.

#include <chrono>
#include <functional>

#include "obs/pacing.hpp"

namespace gc::obs::testing {

struct FakePacing final : Clock {
  std::chrono::steady_clock::time_point now{};
  int sleeps = 0;
  std::chrono::milliseconds slept{0};
  std::function<void(int sleep_number)> on_sleep;

  [[nodiscard]] std::int64_t unix_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  }
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override { return now; }
  void sleep_for(std::chrono::milliseconds d) const override {
    auto& self = const_cast<FakePacing&>(*this);
    self.now += d;
    self.slept += d;
    ++self.sleeps;
    if (on_sleep) on_sleep(sleeps);
  }

  Pacing pacing() const { return Pacing{this}; }
};

}  // namespace gc::obs::testing
