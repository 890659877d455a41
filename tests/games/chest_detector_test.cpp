// The chest cue detector: the change score (global and grid), and the quiet / changing / settling sequence with its
// spacing, driven by frames built to give chosen scores.
#include "games/chest_detector.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace gc::games {
namespace {

using Frame = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Frame flat(std::uint8_t level, std::size_t size = kChestFrameBytes) { return Frame(size, level); }

TEST(ChestCueScore, global_and_grid_scores) {
  struct Case {
    std::string name;
    Frame previous;
    Frame current;
    float score;
  };
  Frame one_cell = flat(0);
  for (std::size_t row = 12; row < 24; ++row)  // middle band, third cell
    for (std::size_t col = 32; col < 48; ++col) one_cell[row * 64 + col] = 255;
  Frame tail = flat(10, kChestFrameBytes + 64);
  Frame tail_changed = tail;
  for (std::size_t i = kChestFrameBytes; i < tail.size(); ++i) tail_changed[i] = 255;  // only past the grid
  const std::vector<Case> cases = {
      {"identical frames", flat(90), flat(90), 0.0f},
      {"length differs", flat(0), flat(0, 100), 1.0f},
      {"both empty", Frame{}, Frame{}, 1.0f},
      {"short frames use the global score alone", flat(0, 64), flat(51, 64), 0.2f},
      {"one cell changed fully: grid 0.2 beats global 0.0833", flat(0), one_cell, 0.2f},
      {"uniform change: global 1.0 beats grid 0.6", flat(0), flat(255), 1.0f},
      {"bytes past 2,304 count in the global score only", tail, tail_changed,
       64.0f * 245.0f / (static_cast<float>(tail.size()) * 255.0f)},
  };
  for (const auto& c : cases) EXPECT_NEAR(chest_change_score(c.previous, c.current), c.score, 1e-6) << c.name;
}

TEST(ChestCueDetector, first_frame_scores_nothing_and_counts_nothing) {
  ChestCueDetector detector(0.5f);
  auto seen = detector.observe_chest_frame(flat(255), {});
  EXPECT_EQ(seen.score, 0.0f);
  EXPECT_FALSE(seen.counted);
  EXPECT_FALSE(detector.changing());
  // A length change after it scores 1.0, above every threshold.
  auto next = detector.observe_chest_frame(flat(0, 10), {});
  EXPECT_EQ(next.score, 1.0f);
  EXPECT_TRUE(detector.changing());
}

TEST(ChestCueDetector, thresholds_follow_sensitivity) {
  EXPECT_FLOAT_EQ(ChestCueDetector(0.0f).threshold(), 0.06f);
  EXPECT_FLOAT_EQ(ChestCueDetector(0.5f).threshold(), 0.045f);
  EXPECT_FLOAT_EQ(ChestCueDetector(1.0f).threshold(), 0.03f);
}

// Feeds uniform frames whose level walks up by round(score x 255) per call, so each call scores exactly that
// step over 255 (the uniform change's global score beats its grid score).
struct Walk {
  ChestCueDetector detector;
  int level = 0;
  ChestCueDetector::TimePoint now{};

  explicit Walk(float sensitivity) : detector(sensitivity) { detector.observe_chest_frame(flat(0), now); }
  bool step(float score) {
    level = (level + static_cast<int>(std::lround(score * 255.0f))) % 256;
    return detector.observe_chest_frame(flat(static_cast<std::uint8_t>(level)), now).counted;
  }
  // The calls' counted flags, in order.
  std::vector<bool> steps(const std::vector<float>& scores) {
    std::vector<bool> counted;
    for (float s : scores) counted.push_back(step(s));
    return counted;
  }
};

TEST(ChestCueDetector, a_strong_change_then_two_settled_frames_count_once) {
  // Sensitivity 0.5: threshold 0.045, settle limit 0.0189. 0.05 is strong, 0.01 settled, 0.03 between the limits.
  struct Case {
    std::string name;
    std::vector<float> scores;
    std::vector<bool> counted;
  };
  const std::vector<Case> cases = {
      {"change, settle, settle", {0.05f, 0.01f, 0.01f}, {false, false, true}},
      {"a frame between the limits restarts the settling", {0.05f, 0.01f, 0.03f, 0.01f}, {false, false, false, false}},
      {"... until two settled frames follow", {0.05f, 0.01f, 0.03f, 0.01f, 0.01f}, {false, false, false, false, true}},
      {"a strong frame while settling starts over", {0.05f, 0.01f, 0.05f, 0.01f, 0.01f},
       {false, false, false, false, true}},
      {"settled frames without a change count nothing", {0.01f, 0.01f, 0.01f}, {false, false, false}},
      {"a frame between the limits while quiet does nothing", {0.03f, 0.01f, 0.01f}, {false, false, false}},
      {"frames with no change at all are settled", {0.05f, 0.0f, 0.0f}, {false, false, true}},
      {"one count per cue: quiet again afterwards", {0.05f, 0.0f, 0.0f, 0.0f, 0.0f}, {false, false, true, false, false}},
  };
  for (const auto& c : cases) {
    Walk walk(0.5f);
    EXPECT_EQ(walk.steps(c.scores), c.counted) << c.name;
  }
  // At sensitivity 1 (threshold 0.03) the 0.03 step is itself a strong change.
  Walk sensitive(1.0f);
  EXPECT_EQ(sensitive.steps({0.031f, 0.01f, 0.01f}), (std::vector<bool>{false, false, true}));
  Walk dull(0.0f);
  EXPECT_EQ(dull.steps({0.05f, 0.01f, 0.01f}), (std::vector<bool>{false, false, false}));
}

TEST(ChestCueDetector, counts_are_at_least_three_whole_seconds_apart) {
  struct Case {
    std::chrono::milliseconds gap;
    bool second_counts;
  };
  for (const auto& c : std::vector<Case>{{2900ms, false}, {2999ms, false}, {3000ms, true}, {10000ms, true}}) {
    Walk walk(0.5f);
    walk.now = ChestCueDetector::TimePoint{} + 100s;
    ASSERT_EQ(walk.steps({0.05f, 0.01f, 0.01f}), (std::vector<bool>{false, false, true}));
    walk.now += c.gap;
    EXPECT_EQ(walk.steps({0.05f, 0.01f, 0.01f}), (std::vector<bool>{false, false, c.second_counts}))
        << c.gap.count() << " ms";
    // A dropped cue is not kept for later: the detector is quiet, and settled frames later count nothing.
    EXPECT_FALSE(walk.detector.changing());
    walk.now += 10s;
    EXPECT_EQ(walk.steps({0.01f, 0.01f}), (std::vector<bool>{false, false}));
    // The spacing runs from the last count, not from the dropped cue.
    EXPECT_EQ(walk.steps({0.05f, 0.01f, 0.01f}), (std::vector<bool>{false, false, true}));
  }
}

}  // namespace
}  // namespace gc::games
