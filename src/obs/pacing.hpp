#pragma once
// The waits of the OBS operations (polling for a clip file, waiting for OBS to start) on the program's clock seam,
// so tests run them on a clock of their own instead of sleeping.

#include <chrono>

#include "base/clock.hpp"

namespace gc::obs {

struct Pacing {
  const Clock* clock = &system_clock();
  [[nodiscard]] std::chrono::steady_clock::time_point now() const { return clock->steady_now(); }
  void sleep(std::chrono::milliseconds d) const { clock->sleep_for(d); }
};

}  // namespace gc::obs
