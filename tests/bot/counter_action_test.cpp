// The bot's counter action on imported/overlays/counter.json and the overlay frame it posts.
#include "bot/counter_action.hpp"

#include <gtest/gtest.h>

#include "bot/bot_files.hpp"
#include "bot_test_support.hpp"
#include "common/frame_log.hpp"

namespace gc::bot_test {
namespace {

using bot::CounterAction;
using Kind = CounterAction::Kind;

// Each row starts in its own folder, applies one action, and checks both the saved file and the
// single frame posted for the overlay.
TEST(CounterAction, applies_adds_and_resets_by_the_read_rule) {
  struct Case {
    const char* label;
    const char* before;  // nullptr: no file
    CounterAction action;
    const char* after;
  };
  // The sum is formed first and then held at 0 or above: 3 - 5 gives 0, -4 + 1 gives 0, but -4 +
  // 10 gives 6. A value that is not a whole number in the signed 64-bit range counts as 0 before
  // adding. A reset sets only the stream count and leaves the other keys alone.
  const std::vector<Case> cases = {
      {"missing file, +1", nullptr, {Kind::add, 1}, R"({"alltime":1,"stream":1})"},
      {"-5 on 3 and 10", R"({"stream":3,"alltime":10})", {Kind::add, -5}, R"({"alltime":5,"stream":0})"},
      {"hand-written negative +1", R"({"stream":-4,"alltime":0})", {Kind::add, 1}, R"({"alltime":1,"stream":0})"},
      {"hand-written negative +10", R"({"stream":-4,"alltime":0})", {Kind::add, 10}, R"({"alltime":10,"stream":6})"},
      {"a fraction counts 0", R"({"stream":2.5,"alltime":"7"})", {Kind::add, 2}, R"({"alltime":2,"stream":2})"},
      {"above the signed range counts 0", R"({"stream":18446744073709551615,"alltime":1})", {Kind::add, 1},
       R"({"alltime":2,"stream":1})"},
      {"reset leaves alltime as written", R"({"stream":9,"alltime":-2.5})", {Kind::reset, 0},
       R"({"alltime":-2.5,"stream":0})"},
      {"reset does not add alltime", R"({"stream":9})", {Kind::reset, 0}, R"({"stream":0})"},
      {"an array counts as an empty object", "[1,2]", {Kind::add, 3}, R"({"alltime":3,"stream":3})"},
      {"the look survives", R"({"title":"Deaths","streamColor":"#fff","logo":"x.png","stream":1,"alltime":4})",
       {Kind::add, 1}, R"({"alltime":5,"logo":"x.png","stream":2,"streamColor":"#fff","title":"Deaths"})"},
      {"saturates instead of wrapping", R"({"stream":9223372036854775807,"alltime":0})", {Kind::add, 5},
       R"({"alltime":5,"stream":9223372036854775807})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    gc::test::TempDir tmp{"gc-bot-counter"};
    const fs::path file = bot::counter_json_path(tmp.path());
    // With nullptr the file does not exist at all.
    if (c.before) write_text(file, c.before);
    gc::test::FrameLog frames;
    bot::apply_counter_action(tmp.path(), frames, c.action);
    // Compared as parsed JSON, so key order and spacing in the file do not matter.
    EXPECT_EQ(parse(read_text(file)), parse(c.after));
    const auto posts = frames.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/chat");
    // Compared as text: the frame is compact, has its keys in sorted order and carries the whole
    // config, title and colours included.
    EXPECT_EQ(posts[0].body,
              std::string(R"({"config":)") + json::write_json_compact(parse(c.after)) +
                  R"(,"name":"counter","t":"overlay"})");
  }
}

TEST(CounterAction, a_damaged_file_is_kept_aside_before_the_counts_replace_it) {
  gc::test::TempDir tmp{"gc-bot-counter"};
  const fs::path file = bot::counter_json_path(tmp.path());
  // The text breaks off after the comma, so it does not parse, unlike the array in the table
  // above, which does.
  write_text(file, R"({"title":"Deaths",)");
  gc::test::FrameLog frames;
  bot::apply_counter_action(tmp.path(), frames, {Kind::add, 1});
  auto kept = kept_aside(file);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), R"({"title":"Deaths",)");
  // Counting starts from zero, and the title survives only in the copy.
  EXPECT_EQ(parse(read_text(file)), parse(R"({"alltime":1,"stream":1})"));
}

}  // namespace
}  // namespace gc::bot_test
