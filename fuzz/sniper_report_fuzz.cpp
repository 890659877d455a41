// The sniper detector's report, condensed into the "snipers" overlay configuration.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "games/sniper_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto overlay = gc::games::sniper_overlay_from_report(text);
  if (overlay) {
    if (!overlay->is_object()) __builtin_trap();
    // A report may be refused, and an overlay may come without a list. A list that is there must
    // be an array of at most 8 entries: 8 pass, 9 trap.
    if (auto list = overlay->find("list"); list != overlay->end() && (!list->is_array() || list->size() > 8))
      __builtin_trap();
  }
  return 0;
}
