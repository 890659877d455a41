#pragma once
// The chest cue detector: fed one 64 x 36 luma frame and a monotonic time stamp per call, it decides when a chest
// opening has happened. A strong change of the watch area followed by two settled frames is one opened chest; two
// counts are at least 3 whole seconds apart, and a cue inside that spacing is dropped, not kept for later.
//
// A plain value with no input or output; the watch thread owns one per watch start.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace gc::games {

inline constexpr std::size_t kChestFrameWidth = 64;
inline constexpr std::size_t kChestFrameHeight = 36;
inline constexpr std::size_t kChestFrameBytes = kChestFrameWidth * kChestFrameHeight;

struct ChestObservation {
  float score = 0.0f;
  bool counted = false;
};

class ChestCueDetector {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // `sensitivity` 0..1 (the watch clamps it); higher is more sensitive.
  explicit ChestCueDetector(float sensitivity) : sensitivity_(sensitivity) {}

  // Rows of 64 bytes; any length is taken (a length change scores 1.0, frames under 2,304 bytes have no grid score).
  ChestObservation observe_chest_frame(std::vector<std::uint8_t> frame, TimePoint now);

  [[nodiscard]] bool changing() const { return changing_; }
  // The detection threshold at this sensitivity.
  [[nodiscard]] float threshold() const;

 private:
  std::optional<std::vector<std::uint8_t>> previous_;
  std::optional<TimePoint> last_count_;
  float sensitivity_;
  bool changing_ = false;
  std::uint8_t settle_count_ = 0;
};

// The score of `current` against `previous`: the larger of the mean absolute difference and the grid score (the
// three most changed of twelve 16 x 12 cells, averaged, times 0.6).
[[nodiscard]] float chest_change_score(const std::vector<std::uint8_t>& previous,
                                       const std::vector<std::uint8_t>& current);

}  // namespace gc::games
