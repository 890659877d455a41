#pragma once
// The waits of the OBS operations (polling for a clip file, waiting for OBS to start) behind one seam, so tests run
// them on a clock of their own instead of sleeping.

#include <chrono>
#include <functional>
#include <thread>

namespace gc::obs {

struct Pacing {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
};

}  // namespace gc::obs
