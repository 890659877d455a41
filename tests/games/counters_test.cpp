// The two tallies: the arithmetic on stored counts, what is saved and pushed, what a failed save does, steps from
// many threads at once.
#include "games/counters.hpp"

#include <filesystem>
#include <limits>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "alerts/alerts_test_support.hpp"
#include "alerts/overlay_config.hpp"
#include "common/temp_dir.hpp"

namespace gc::games {
namespace {

namespace fs = std::filesystem;
using alerts::testing::FrameCapture;
using alerts::testing::read_text;
using alerts::testing::write_text;

// Takes the value straight out of the parse result, so it is meant for text the tests write
// themselves and know to parse.
json::Value j(std::string_view text) { return json::json_from_text(text).value(); }

// Both tallies live in the same folder and differ only by name: "counter" gives
// root/imported/overlays/counter.json.
fs::path config_file(const fs::path& root, std::string_view name) {
  return root / "imported" / "overlays" / (std::string(name) + ".json");
}

// Each row goes through bump_counts alone, with no file or frame involved.
TEST(Counters, a_step_moves_both_counts_and_neither_goes_below_zero) {
  // The stored config is kept as text so that forms such as 3.0 or 18446744073709551615 reach the
  // parser just as a file would hold them.
  struct Case {
    std::string stored;
    // One delta is added to both counts. A delta of 0 still normalises the config: {"stream":5}
    // comes back with "alltime":0 added.
    std::int64_t delta;
    std::string expected;
  };
  // The clamp applies to the sum and not to the stored count: -4 + 1 is -3 and becomes 0, where
  // clamping first would have given 1. At the top, 9223372036854775806 + 5 would pass the largest
  // 64-bit value by 4, so it stops at that value instead of wrapping to a negative.
  const std::vector<Case> cases = {
      {"{}", 1, R"({"alltime":1,"stream":1})"},
      {R"({"stream":0,"alltime":5})", -1, R"({"alltime":4,"stream":0})"},
      {R"({"stream":3,"alltime":3})", -5, R"({"alltime":0,"stream":0})"},
      // Negative counts stored by hand are read as they are; a sum below 1 is 0.
      {R"({"stream":-4,"alltime":10})", 1, R"({"alltime":11,"stream":0})"},
      {R"({"stream":-4,"alltime":-1})", 0, R"({"alltime":0,"stream":0})"},
      {R"({"stream":5})", 0, R"({"alltime":0,"stream":5})"},
      // What is not a 64-bit integer reads as 0.
      {R"({"stream":2.5,"alltime":"7"})", 1, R"({"alltime":1,"stream":1})"},
      {R"({"stream":3.0,"alltime":null})", 1, R"({"alltime":1,"stream":1})"},
      {R"({"stream":18446744073709551615,"alltime":true})", 1, R"({"alltime":1,"stream":1})"},
      // `alltime` and `stream` are clamped each on its own.
      {R"({"stream":1,"alltime":9})", -3, R"({"alltime":6,"stream":0})"},
      // A sum past the 64-bit range stays at its largest value.
      {R"({"stream":9223372036854775807,"alltime":9223372036854775806})", 5,
       R"({"alltime":9223372036854775807,"stream":9223372036854775807})"},
      {R"({"stream":5})", std::numeric_limits<std::int64_t>::min(), R"({"alltime":0,"stream":0})"},
      // Anything but an object starts again from an empty one.
      {"[1,2]", 1, R"({"alltime":1,"stream":1})"},
      {"7", 2, R"({"alltime":2,"stream":2})"},
      // Look keys stay as they were.
      {R"({"title":"Wins","streamColor":"#fff","stream":1})", 1,
       R"({"alltime":1,"stream":2,"streamColor":"#fff","title":"Wins"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " + " + std::to_string(c.delta));
    // Comparing the written text pins the key order and the integer form as well as the values.
    EXPECT_EQ(json::write_json_compact(bump_counts(j(c.stored), c.delta)), c.expected);
  }
}

// The stream count goes to 0 whatever the scope says; the scope decides only about alltime.
TEST(Counters, a_reset_zeroes_stream_and_only_the_exact_scope_all_zeroes_alltime) {
  struct Case {
    std::string stored, scope, expected;
  };
  // The scope is matched byte for byte, so "ALL", " all" and the empty string all leave alltime at
  // 9.
  const std::vector<Case> cases = {
      {R"({"stream":4,"alltime":9})", "all", R"({"alltime":0,"stream":0})"},
      {R"({"stream":4,"alltime":9})", "stream", R"({"alltime":9,"stream":0})"},
      {R"({"stream":4,"alltime":9})", "ALL", R"({"alltime":9,"stream":0})"},
      {R"({"stream":4,"alltime":9})", "All", R"({"alltime":9,"stream":0})"},
      {R"({"stream":4,"alltime":9})", "", R"({"alltime":9,"stream":0})"},
      {R"({"stream":4,"alltime":9})", " all", R"({"alltime":9,"stream":0})"},
      // The count left alone is still written as a non-negative integer.
      {R"({"stream":4,"alltime":-2})", "stream", R"({"alltime":0,"stream":0})"},
      {R"({"accent":"#f0f"})", "stream", R"({"accent":"#f0f","alltime":0,"stream":0})"},
      {"\"text\"", "all", R"({"alltime":0,"stream":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " / " + c.scope);
    // With scope "stream", a stored alltime of -2 is still written as 0, because the kept count
    // passes through the same floor as in a step.
    EXPECT_EQ(json::write_json_compact(reset_counts(j(c.stored), c.scope)), c.expected);
  }
}

TEST(Counters, each_change_is_saved_with_sorted_keys_pushed_and_answered) {
  test::TempDir root{"gc-counters"};
  // One capture serves every call below, so the list at the end also shows the order of pushes
  // across both tallies.
  FrameCapture frames;

  // No counter.json exists yet; the step starts from an empty config and creates the file, its
  // folders included.
  auto first = counter_bump(root.path(), 1, frames);
  // This has to stop the test, since the next line reads the value out of the result.
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, j(R"({"alltime":1,"stream":1})"));
  // The file is indented by two spaces and ends without a line break.
  EXPECT_EQ(read_text(config_file(root.path(), "counter")), "{\n  \"alltime\": 1,\n  \"stream\": 1\n}");

  // The keys are written here out of order, so the sorted file further down can only come from the
  // save.
  write_text(config_file(root.path(), "chest-counter"),
             R"({"title":"Chests","subtitle":"this game","stream":0,"alltime":5,"accent2":"#222","accent":"#111"})");
  // The stream count is already 0 and stays there, while alltime goes from 5 to 4.
  auto chest = chest_bump(root.path(), -1, frames);
  ASSERT_TRUE(chest);
  // The look keys share the file with the counts and must survive a step, or the overlay would
  // lose its titles and colours.
  EXPECT_EQ(read_text(config_file(root.path(), "chest-counter")),
            "{\n  \"accent\": \"#111\",\n  \"accent2\": \"#222\",\n  \"alltime\": 4,\n  \"stream\": 0,\n"
            "  \"subtitle\": \"this game\",\n  \"title\": \"Chests\"\n}");
  auto reset = chest_reset(root.path(), "all", frames);
  ASSERT_TRUE(reset);
  EXPECT_EQ(json::write_json_compact(*reset),
            R"({"accent":"#111","accent2":"#222","alltime":0,"stream":0,"subtitle":"this game","title":"Chests"})");

  // The counter stands at 1 and 1 from the first step, so this brings both counts to 5.
  ASSERT_TRUE(counter_bump(root.path(), 4, frames));
  // Only the stream count is cleared here; alltime keeps its 5.
  auto stream_reset = reset_stream_counter(root.path(), frames);
  ASSERT_TRUE(stream_reset);
  EXPECT_EQ(*stream_reset, j(R"({"alltime":5,"stream":0})"));
  ASSERT_TRUE(counter_reset(root.path(), "all", frames));

  // Six changes give six frames in call order. Each carries the whole config, look keys included,
  // with "name" telling the two overlays apart.
  EXPECT_EQ(frames.frames(), (std::vector<std::string>{
                                 R"({"config":{"alltime":1,"stream":1},"name":"counter","t":"overlay"})",
                                 R"({"config":{"accent":"#111","accent2":"#222","alltime":4,"stream":0,)"
                                 R"("subtitle":"this game","title":"Chests"},"name":"chest-counter","t":"overlay"})",
                                 R"({"config":{"accent":"#111","accent2":"#222","alltime":0,"stream":0,)"
                                 R"("subtitle":"this game","title":"Chests"},"name":"chest-counter","t":"overlay"})",
                                 R"({"config":{"alltime":5,"stream":5},"name":"counter","t":"overlay"})",
                                 R"({"config":{"alltime":5,"stream":0},"name":"counter","t":"overlay"})",
                                 R"({"config":{"alltime":0,"stream":0},"name":"counter","t":"overlay"})",
                             }));
}

TEST(Counters, a_step_that_cannot_be_saved_is_an_error_and_shows_nothing_new) {
  test::TempDir root{"gc-counters"};
  // The overlays folder cannot be made: a file stands in its place.
  write_text(root / "imported" / "overlays", "not a folder");
  FrameCapture frames;
  // The unary plus turns each lambda into a plain function pointer. Two lambdas have two different
  // types, and the braced list needs one common type. The pair covers a step on one tally and a
  // reset on the other.
  for (auto step : {+[](const fs::path& r, server::FrameSink& f) { return counter_bump(r, 1, f); },
                    +[](const fs::path& r, server::FrameSink& f) { return chest_reset(r, "all", f); }}) {
    auto stepped = step(root.path(), frames);
    ASSERT_FALSE(stepped);
    // Both functions share this loop body, so either file name is accepted as the start of the
    // message.
    EXPECT_TRUE(stepped.error().message.starts_with("write counter.json: ") ||
                stepped.error().message.starts_with("write chest-counter.json: "))
        << stepped.error().message;
  }
  // A frame sent before the save had succeeded would show up here, and overlays would display a
  // count that is not on disk.
  EXPECT_TRUE(frames.frames().empty());
}

// A step reads the file, changes it and writes it back. Two that overlap without a common lock
// would both start from the same count, and one would vanish.
TEST(Counters, steps_from_many_threads_and_look_changes_at_the_same_time_lose_nothing) {
  test::TempDir root{"gc-counters"};
  FrameCapture frames;
  constexpr int kThreads = 8, kSteps = 25;
  // The threads use root and frames by reference, so they must be joined before this scope ends.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // A failed ASSERT_TRUE returns from this lambda only, not from the test; the lost steps then
      // also show in the totals below.
      for (int i = 0; i < kSteps; ++i) ASSERT_TRUE(counter_bump(root.path(), 1, frames));
    });
  // The dashboard changing the look merges into the same file meanwhile.
  threads.emplace_back([&] {
    // This writer touches only the title. If it did not share the steps' lock, it could write back
    // a stale count, or a step could bring back an old title.
    for (int i = 0; i < kSteps; ++i)
      ASSERT_TRUE(alerts::set_overlay_config(root.path(), "counter", json::Value{{"title", "Wins " + std::to_string(i)}},
                                             system_clock(), frames));
  });
  for (auto& t : threads) t.join();
  const auto stored = alerts::get_overlay_config(root.path(), "counter");
  // 8 threads of 25 steps of 1 make 200.
  EXPECT_EQ(read_count(stored, "stream"), kThreads * kSteps);
  EXPECT_EQ(read_count(stored, "alltime"), kThreads * kSteps);
  // A single thread sets the titles in order from 0 to 24, so the last one must stand.
  EXPECT_EQ(stored["title"], "Wins 24");
}

}  // namespace
}  // namespace gc::games
