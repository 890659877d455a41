/*
 * Compares each luma frame with the one before it and turns the scores into counted openings. A
 * score at or over the threshold marks a change; quiet frames after it close the cue, which counts
 * if enough time has passed since the last count. State is kept between calls, so frames must
 * arrive in order.
 */
#include "games/chest_detector.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace gc::games {

namespace {

constexpr float kFullChange = 1.0f;
constexpr float kLevelRange = 255.0f;
constexpr float kCellDivisor = 48960.0f;  // 192 pixels x 255
constexpr std::size_t kCellWidth = 16;
constexpr std::size_t kCellHeight = 12;
constexpr float kGridWeight = 0.6f;
constexpr float kBaseThreshold = 0.06f;
constexpr float kSensitivitySlope = -0.03f;
constexpr float kSettleFactor = 0.42f;
constexpr std::uint8_t kSettleFrames = 2;
constexpr std::int64_t kSpacingSeconds = 2;  // counts need more than this many whole seconds between them

unsigned diff(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

float grid_score(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current) {
  std::array<float, 12> cells{};
  std::size_t index = 0;
  for (std::size_t band = 0; band < kChestFrameHeight / kCellHeight; ++band) {
    for (std::size_t column = 0; column < kChestFrameWidth / kCellWidth; ++column) {
      std::uint64_t sum = 0;
      for (std::size_t row = band * kCellHeight; row < (band + 1) * kCellHeight; ++row) {
        std::size_t start = row * kChestFrameWidth + column * kCellWidth;
        for (std::size_t i = start; i < start + kCellWidth; ++i) sum += diff(previous[i], current[i]);
      }
      cells[index++] = static_cast<float>(sum) / kCellDivisor;
    }
  }
  std::sort(cells.begin(), cells.end(), std::greater<>());
  // A change confined to one cell still shows: if that cell changes fully, this gives 1 / 3 x 0.6
  // = 0.2, while the mean over the frame is only 1 / 12, about 0.083.
  return (cells[0] + cells[1] + cells[2]) / 3.0f * kGridWeight;
}

}  // namespace

float chest_change_score(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current) {
  if (previous.empty() || previous.size() != current.size()) return kFullChange;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < current.size(); ++i) sum += diff(previous[i], current[i]);
  float global = static_cast<float>(sum) / (static_cast<float>(current.size()) * kLevelRange);
  // grid_score reads a full 64 x 36 frame by index, so shorter ones must leave here.
  if (current.size() < kChestFrameBytes) return global;
  return std::max(global, grid_score(previous, current));
}

float ChestCueDetector::threshold() const { return sensitivity_ * kSensitivitySlope + kBaseThreshold; }

ChestObservation ChestCueDetector::observe_chest_frame(std::vector<std::uint8_t> frame, TimePoint now) {
  auto previous = std::exchange(previous_, std::move(frame));
  if (!previous) return {0.0f, false};
  const float score = chest_change_score(*previous, *previous_);
  const float limit = threshold();
  if (score >= limit) {
    changing_ = true;
    settle_count_ = 0;
    return {score, false};
  }
  // The settle limit lies below the threshold: at sensitivity 0.5 they are 0.0189 and 0.045. A
  // score between the two keeps the cue open but starts the settled run again.
  if (changing_ && score <= limit * kSettleFactor) {
    if (++settle_count_ < kSettleFrames) return {score, false};
    // Whole seconds are truncated, so a gap of 2.9 s gives 2 and the cue is dropped, while 3.0 s
    // counts. A dropped cue leaves last_count_ alone.
    bool counts = !last_count_ ||
                  std::chrono::duration_cast<std::chrono::seconds>(now - *last_count_).count() > kSpacingSeconds;
    if (counts) last_count_ = now;
    changing_ = false;
    settle_count_ = 0;
    return {score, counts};
  }
  if (changing_) settle_count_ = 0;
  return {score, false};
}

}  // namespace gc::games
