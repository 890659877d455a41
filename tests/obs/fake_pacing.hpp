#pragma once
// A pacing whose clock only moves when the code under test sleeps, with a hook per sleep.

#include <chrono>
#include <functional>

#include "obs/pacing.hpp"

namespace gc::obs::testing {

struct FakePacing {
  std::chrono::steady_clock::time_point now{};
  int sleeps = 0;
  std::chrono::milliseconds slept{0};
  std::function<void(int sleep_number)> on_sleep;

  Pacing pacing() {
    return Pacing{[this] { return now; },
                  [this](std::chrono::milliseconds d) {
                    now += d;
                    slept += d;
                    ++sleeps;
                    if (on_sleep) on_sleep(sleeps);
                  }};
  }
};

}  // namespace gc::obs::testing
