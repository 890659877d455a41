/*
 * Checks the conversion of a wide clip into a 1080 by 1920 one from the filter text up to the
 * finished file. The first two tests compare strings and argument lists and start no process, so
 * they pin the exact command line. The last two run the conversion on small generated clips, read
 * the result back with ffprobe and the media probe, and look at how failures are worded. A change
 * to an encoder option therefore shows up in the argument test first, even when the output still
 * plays.
 */
#include "media/vertical_crop.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "media/media_probe.hpp"
#include "media_test_support.hpp"

namespace gc::media {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(VerticalCrop, the_crop_position_is_clamped_and_written_with_three_decimals) {
  // Values outside 0 to 1 are pulled to the nearer end, NaN counts as 0, and 0.3336 rounds to
  // 0.334. The position scales the width left over: a 1920 by 1080 source keeps 607.5 of its
  // width, leaving 1312.5, so 0.25 starts the crop at about 328.
  const std::vector<std::pair<float, std::string>> cases = {
      {0.5f, "0.500"}, {0.25f, "0.250"}, {-0.4f, "0.000"}, {7.0f, "1.000"}, {0.3336f, "0.334"}, {std::nanf(""), "0.000"},
  };
  for (const auto& [x, position] : cases)
    EXPECT_EQ(vertical_crop_filter(x), "crop=ih*9/16:ih:(iw-ih*9/16)*" + position + ":0,scale=1080:1920") << x;
}

TEST(VerticalCrop, each_layout_gets_its_own_command_line) {
  const Args video = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-movflags",
                      "+faststart"};
  const Args sound = {"-c:a", "aac", "-b:a", "160k"};
  auto join = [](std::initializer_list<Args> parts) {
    Args all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Args crop25 = {"-vf", "crop=ih*9/16:ih:(iw-ih*9/16)*0.250:0,scale=1080:1920"};
  const Args blur = {"-filter_complex", kBlurFilterGraph, "-map", "[v]"};
  struct Case {
    const char* layout;
    bool mute;
    Args middle;
  };
  // The layout name is matched exactly: an empty one or Blur with a capital falls back to crop.
  // Muting differs by layout. Crop needs -an, while blur names its streams with -map and simply
  // leaves the sound unmapped.
  const std::vector<Case> cases = {
      {"crop", false, join({crop25, video, sound})},
      {"crop", true, join({crop25, video, {"-an"}})},
      {"", false, join({crop25, video, sound})},
      {"Blur", false, join({crop25, video, sound})},
      {"blur", false, join({blur, {"-map", "0:a?"}, video, sound})},
      {"blur", true, join({blur, video})},
  };
  for (const auto& c : cases) {
    Args expected = join({{"-y", "-i", "/in/wide.mp4"}, c.middle, {"/out/tall.mp4"}});
    EXPECT_EQ(make_vertical_clip_args({"/in/wide.mp4", "/out/tall.mp4", c.layout, 0.25f, c.mute}), expected)
        << "layout '" << c.layout << "' mute=" << c.mute;
  }
}

TEST(VerticalCrop, both_layouts_make_a_1080_by_1920_clip) {
  test::TempDir t("gc-vertical");
  const fs::path wide = testing::make_testsrc_mp4(t / "wide.mp4", 1);
  const fs::path quiet = testing::make_silent_mp4(t / "quiet.mp4", 1);
  struct Case {
    fs::path input;
    const char* layout;
    bool mute;
    std::vector<std::string> streams;
  };
  const std::vector<Case> cases = {
      {wide, "crop", false, {"video", "audio"}}, {wide, "crop", true, {"video"}},
      {wide, "blur", false, {"video", "audio"}}, {wide, "blur", true, {"video"}},
      {quiet, "blur", false, {"video"}},  // the sound mapping is optional
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name per case, so no check can pass on the file of an earlier one.
    const fs::path out = t / ("tall-" + std::to_string(n++) + ".mp4");
    auto made = make_vertical_clip({c.input.string(), out.string(), c.layout, 0.9f, c.mute});
    ASSERT_TRUE(made) << c.layout << ": " << made.error().message;
    EXPECT_EQ(*made, out.string());
    const json::Value report = testing::ffprobe_report(out);
    EXPECT_EQ(testing::stream_types(report), c.streams) << c.layout << " mute=" << c.mute;
    auto probe = probe_media(out.string());
    ASSERT_TRUE(probe);
    // The probe reads the finished file, so this proves the size in the output and not just in the
    // filter text.
    EXPECT_EQ(std::pair(probe->width, probe->height), std::pair(1080u, 1920u)) << c.layout;
  }
}

TEST(VerticalCrop, failures_name_the_source_or_carry_ffmpegs_last_line) {
  test::TempDir t("gc-vertical-bad");
  auto missing = make_vertical_clip({(t / "none.mp4").string(), (t / "o.mp4").string(), "crop", 0.5f, false});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "input clip not found");
  const fs::path wide = testing::make_silent_mp4(t / "wide.mp4", 1);
  // The input exists this time and the folder for the output does not, so the failure comes from
  // ffmpeg itself.
  const fs::path out = t / "no-such-folder" / "o.mp4";
  auto failed = make_vertical_clip({wide.string(), out.string(), "crop", 0.5f, true});
  ASSERT_FALSE(failed);
  // rfind with position 0 matches at the start alone, making this a prefix check.
  EXPECT_EQ(failed.error().message.rfind("ffmpeg failed: ", 0), 0u) << failed.error().message;
  EXPECT_NE(failed.error().message.find("No such file or directory"), std::string::npos) << failed.error().message;
  EXPECT_FALSE(fs::exists(out.parent_path()));  // no output folder is made for a vertical clip
}

}  // namespace
}  // namespace gc::media
