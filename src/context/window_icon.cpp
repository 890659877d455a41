// The default window icon: a 32 x 32 RGBA glow (purple core fading to transparent), computed at compile time.
#include <array>
#include <cstdint>

#include "context/context.hpp"

namespace gc::context {
namespace {

constexpr std::array<std::uint8_t, 32 * 32 * 4> make_icon() {
  std::array<std::uint8_t, 32 * 32 * 4> px{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Squared distance from the centre, in quarter pixels.
      int dx = 2 * x - 31, dy = 2 * y - 31;
      int d2 = dx * dx + dy * dy;      // 0 .. 1922
      int edge = 30 * 30;              // radius 15 px
      int alpha = d2 >= edge ? 0 : 255 - (255 * d2) / edge;
      int core = d2 < 12 * 12 ? 255 : 0;
      std::size_t i = static_cast<std::size_t>((y * 32 + x) * 4);
      px[i + 0] = static_cast<std::uint8_t>(core ? 236 : 139);  // lavender core, purple glow
      px[i + 1] = static_cast<std::uint8_t>(core ? 233 : 92);
      px[i + 2] = static_cast<std::uint8_t>(core ? 255 : 246);
      px[i + 3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return px;
}

constexpr auto kIcon = make_icon();
static_assert(kIcon.size() == 4096);

}  // namespace

std::span<const std::uint8_t> default_window_icon() { return kIcon; }

}  // namespace gc::context
