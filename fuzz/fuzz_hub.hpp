#pragma once
// The hub the producers of a fuzz target publish to: a silent hub of its own with no overlay reading, so every frame
// goes through the hub's fan-out as the program's frames do, and nothing leaves the process.
#include <string_view>

#include "base/clock.hpp"
#include "server/hub.hpp"

namespace gc::fuzz {

// Never destroyed: a producer's thread may still publish while the process exits.
inline server::Hub& fuzz_hub() {
  static const ManualClock* clock = new ManualClock(1);
  static server::Hub* hub = new server::Hub(server::HubOptions{clock, [](std::string_view) {}, nullptr});
  return *hub;
}

}  // namespace gc::fuzz
