/*
 * Checks the exact JSON of the frames that drive polls, timers, highlights and the settings
 * window, and then the small file that holds the alert sync setting. Frames are built purely from
 * their arguments, while the sync functions read and write sync.json under the root. Comparing
 * compact text pins member names, defaults and number forms together.
 */
#include "alerts/overlay_controls.hpp"

#include <gtest/gtest.h>

#include "alerts/alert_sync.hpp"
#include "alerts_test_support.hpp"

namespace gc::alerts {
namespace {

TEST(OverlayControls, frames_fill_absent_arguments_with_their_defaults) {
  // Absent arguments still appear in the frame: accent as null, texts as "", options as [] and
  // highlight seconds as 12. Timer seconds pass through unchanged, so -5 stays -5.
  const std::vector<std::pair<json::Value, std::string>> cases = {
      {poll_frame({.action = "end"}), R"({"accent":null,"action":"end","id":"","options":[],"question":"","t":"poll"})"},
      {poll_frame({"start", "Best map?", std::vector<std::string>{"Ascent", "Bind"}, "#ff0", "1700000000000"}),
       R"({"accent":"#ff0","action":"start","id":"1700000000000","options":["Ascent","Bind"],"question":"Best map?","t":"poll"})"},
      {timer_frame("add", 60), R"({"action":"add","seconds":60,"t":"timer"})"},
      {timer_frame("reset", -5), R"({"action":"reset","seconds":-5,"t":"timer"})"},
      {highlight_frame({.text = "hello"}),
       R"({"accent":null,"clear":false,"platform":"","seconds":12,"t":"highlight","text":"hello","user":""})"},
      {highlight_frame({"", "bo", "kick", "#123", 30, true}),
       R"({"accent":"#123","clear":true,"platform":"kick","seconds":30,"t":"highlight","text":"","user":"bo"})"},
      {settings_pop_frame(), R"({"t":"settings-pop"})"},
  };
  for (const auto& [frame, text] : cases) EXPECT_EQ(json::write_json_compact(frame), text);
}

TEST(AlertSync, reads_the_stored_value_as_it_is_and_writes_the_whole_file) {
  test::TempDir root("gc-sync");
  // Without a file the default is returned, so callers need no separate case for the first start.
  EXPECT_EQ(json::write_json_compact(get_alert_sync(root.path())), R"({"enabled":false,"seconds":0})");
  ASSERT_TRUE(set_alert_sync(root.path(), false, 7));
  EXPECT_EQ(testing::read_text(root / "imported" / "sync.json"), "{\n  \"enabled\": false,\n  \"seconds\": 7\n}");
  testing::write_text(root / "imported" / "sync.json", R"({"enabled":true,"extra":[1]})");
  // A readable file is handed back as it stands: the extra member stays and the absent "seconds"
  // is not filled in.
  EXPECT_EQ(get_alert_sync(root.path()), (json::Value{{"enabled", true}, {"extra", {1}}}));
  // Text that does not parse gives the same default as a missing file.
  testing::write_text(root / "imported" / "sync.json", "nope");
  EXPECT_EQ(json::write_json_compact(get_alert_sync(root.path())), R"({"enabled":false,"seconds":0})");
}

TEST(AlertSync, a_write_that_fails_says_so) {
  test::TempDir root("gc-sync-fail");
  // A folder with the file's name makes the write fail.
  std::filesystem::create_directories(root / "imported" / "sync.json");
  auto r = set_alert_sync(root.path(), true, 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("could not write sync.json: ", 0), 0u) << r.error().message;
}

}  // namespace
}  // namespace gc::alerts
