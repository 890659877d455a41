/*
 * Checks clip cutting from the ffmpeg command line up to the finished file. The pure parts, time
 * text, argument lists and error text, are compared with exact values and start no process. The
 * Cuts tests then make a small video and a tone in a temporary folder, cut them, and probe the
 * results for stream types, duration and, for the gif, codec and size. The failure cases also look
 * at which files are left on disk.
 */
#include "media/clip_trim.hpp"

#include <sys/stat.h>

#include <cmath>

#include <gtest/gtest.h>

#include "media/media_probe.hpp"
#include "media_test_support.hpp"

namespace gc::media {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(ClipTrim, times_are_written_as_hours_minutes_seconds_and_milliseconds) {
  // Rounding happens on whole milliseconds before the split into fields, so 59.9996 s becomes
  // 60000 ms and carries into the minute instead of showing 60 seconds. Half a millisecond rounds
  // up, negative and NaN times become zero, and hours run past 99 without wrapping: 362439.999 is
  // 100 h, 40 min and 39.999 s.
  const std::vector<std::pair<double, std::string>> cases = {
      {75.5, "00:01:15.500"},        {0, "00:00:00.000"},           {-3.2, "00:00:00.000"},
      {1.25, "00:00:01.250"},        {3725.0004, "01:02:05.000"},   {5025.25, "01:23:45.250"},
      {0.0005, "00:00:00.001"},      {59.9996, "00:01:00.000"},     {360000, "100:00:00.000"},
      {362439.999, "100:40:39.999"}, {std::nan(""), "00:00:00.000"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(clip_time_text(seconds), text) << seconds;
}

TEST(ClipTrim, every_output_class_gets_its_own_command_line) {
  // The times follow -i, so ffmpeg applies them to the output, and -to is a position on the
  // source's timeline, not a length. With -y an existing output is replaced without a question.
  const Args head = {"-y", "-i", "/in/src.mp4", "-ss", "00:00:01.250", "-to", "00:00:04.000"};
  struct Case {
    const char* output;
    bool mute;
    bool reencode;
    Args tail;
  };
  // The class comes from the extension in either letter case. A gif uses its filter graph whatever
  // the flags say, mute changes nothing for sound-only outputs, and a name without an extension is
  // handled as video.
  const std::vector<Case> cases = {
      {"/o/a.mp4", false, true,
       {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "160k",
        "-movflags", "+faststart"}},
      {"/o/a.mkv", true, true,
       {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-an", "-movflags",
        "+faststart"}},
      {"/o/a.mp4", false, false, {"-c", "copy"}},
      {"/o/a.mov", true, false, {"-c", "copy", "-an"}},
      {"/o/noext", false, false, {"-c", "copy"}},
      {"/o/a.gif", true, true, {"-vf", kGifFilterGraph, "-loop", "0"}},
      {"/o/A.GIF", false, false, {"-vf", kGifFilterGraph, "-loop", "0"}},
      {"/o/a.mp3", false, true, {"-vn", "-c:a", "libmp3lame", "-q:a", "2"}},
      {"/o/a.wav", true, true, {"-vn", "-c:a", "pcm_s16le"}},
      {"/o/a.ogg", false, true, {"-vn", "-c:a", "libvorbis", "-q:a", "5"}},
      {"/o/a.OGA", false, true, {"-vn", "-c:a", "libvorbis", "-q:a", "5"}},
      {"/o/a.m4a", false, true, {"-vn", "-c:a", "aac", "-b:a", "192k"}},
      {"/o/a.flac", false, true, {"-vn", "-c:a", "aac", "-b:a", "192k"}},
      {"/o/a.m4a", true, false, {"-vn", "-c", "copy"}},
  };
  for (const auto& c : cases) {
    Args expected = head;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    expected.push_back(c.output);
    EXPECT_EQ(cut_media_clip_args({"/in/src.mp4", c.output, 1.25, 4.0, c.mute, c.reencode}), expected)
        << c.output << " mute=" << c.mute << " reencode=" << c.reencode;
  }
}

// SetUp runs before each test, so each one cuts its own 4 second video and 3 second tone.
struct Cuts : ::testing::Test {
  test::TempDir t{"gc-trim"};
  fs::path mp4, wav;
  void SetUp() override {
    mp4 = testing::make_testsrc_mp4(t / "src" / "clip.mp4", 4);
    wav = testing::make_sine_wav(t / "src" / "tone.wav", 3);
  }
  MediaProbe probe(const fs::path& file) {
    // On a failed probe the test is marked failed but goes on with an empty MediaProbe, so the
    // remaining cases still run.
    auto p = probe_media(file.string());
    EXPECT_TRUE(p) << p.error().message;
    return p.value_or(MediaProbe{});
  }
};

TEST_F(Cuts, each_output_class_comes_out_as_the_streamer_expects) {
  struct Case {
    const char* output;
    bool mute;
    bool reencode;
    std::vector<std::string> streams;
    double duration;
  };
  const std::vector<Case> cases = {
      {"out/re.mp4", false, true, {"video", "audio"}, 2.0},
      {"out/muted.mp4", true, true, {"video"}, 2.0},
      {"out/copy.mkv", true, false, {"video"}, 2.0},
      {"out/loop.gif", false, false, {"video"}, 2.0},
      {"out/sound.mp3", false, true, {"audio"}, 2.0},
      {"out/sound.m4a", false, false, {"audio"}, 2.0},
  };
  for (const auto& c : cases) {
    const fs::path out = t / c.output;
    // Start and end are both positions in the source: 1.0 to 3.0 must give 2.0 seconds.
    auto cut = cut_media_clip({mp4.string(), out.string(), 1.0, 3.0, c.mute, c.reencode});
    ASSERT_TRUE(cut) << c.output << ": " << cut.error().message;
    EXPECT_EQ(*cut, out.string());
    EXPECT_EQ(testing::stream_types(testing::ffprobe_report(out)), c.streams) << c.output;
    EXPECT_NEAR(probe(out).duration, c.duration, 0.35) << c.output;
  }
  // Reads the file the loop above has written, so it has to come after it.
  const MediaProbe gif = probe(t / "out/loop.gif");
  EXPECT_EQ(gif.vcodec, "gif");
  EXPECT_EQ(std::pair(gif.width, gif.height), std::pair(320u, 240u));

  auto sound = cut_media_clip({wav.string(), (t / "out" / "part.wav").string(), 0.5, 2.0, false, false});
  ASSERT_TRUE(sound) << sound.error().message;
  EXPECT_NEAR(probe(t / "out" / "part.wav").duration, 1.5, 0.05);  // a copy cuts on whole packets
}

TEST_F(Cuts, a_missing_output_folder_is_made) {
  // Two folder levels are missing, so making just the direct parent would not be enough.
  const fs::path out = t / "new" / "deeper" / "clip-trim.mp4";
  ASSERT_TRUE(cut_media_clip({mp4.string(), out.string(), 0, 1, false, true}));
  EXPECT_TRUE(fs::is_regular_file(out));
}

TEST_F(Cuts, failures_are_reported_with_their_reason) {
  // Without write permission on this folder, making "sub" inside it must fail.
  fs::create_directories(t / "locked");
  ::chmod((t / "locked").c_str(), 0555);
  struct Case {
    const char* label;
    TrimRequest request;
    std::string message_start;
  };
  // The source lasts 4 seconds, so 10 to 12 is a valid range that holds no frames; the first four
  // cases are refused before an output appears.
  const std::vector<Case> cases = {
      {"no source", {(t / "none.mp4").string(), (t / "o.mp4").string(), 0, 1, false, false},
       "input not found: " + (t / "none.mp4").string()},
      {"source is a folder", {t.path().string(), (t / "o.mp4").string(), 0, 1, false, false},
       "input not found: " + t.path().string()},
      {"empty range", {mp4.string(), (t / "o.mp4").string(), 2, 2, false, false}, "end must be after start"},
      {"reversed range", {mp4.string(), (t / "o.mp4").string(), 3, 1, false, false}, "end must be after start"},
      {"a sound codec an ogg cannot hold", {mp4.string(), (t / "o.ogg").string(), 0, 1, false, false},
       "ffmpeg failed: "},
      {"a copy of a range past the end", {mp4.string(), (t / "late.mp4").string(), 10, 12, false, false},
       "no frames in the chosen range — try re-encoding"},
  };
  for (const auto& c : cases) {
    auto cut = cut_media_clip(c.request);
    ASSERT_FALSE(cut) << c.label;
    // Compares only the start of the message, because what ffmpeg adds after it depends on its
    // build.
    EXPECT_EQ(cut.error().message.rfind(c.message_start, 0), 0u) << c.label << ": " << cut.error().message;
  }
  EXPECT_FALSE(fs::exists(t / "late.mp4"));  // an empty container is not left behind as a clip
  EXPECT_FALSE(fs::exists(t / "o.mp4"));
  // Root ignores the permission bits and would create the folder, so the case is left out for it.
  if (::geteuid() != 0) {
    auto cut = cut_media_clip({mp4.string(), (t / "locked" / "sub" / "o.mp4").string(), 0, 1, false, false});
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "cannot create output folder: Permission denied");
  }
}

TEST(ClipTrimErrors, ffmpeg_failed_carries_the_last_error_line_or_a_stand_in) {
  // The trailing blank line is skipped, and the earlier "Input #0" line is not reported.
  EXPECT_EQ(ffmpeg_failure("Input #0\nout.wav: Invalid argument\n\n", "ffmpeg failed"),
            "ffmpeg failed: out.wav: Invalid argument");
  // The prefix is fixed and the second argument only fills in for missing text, hence the doubled
  // words here.
  EXPECT_EQ(ffmpeg_failure("", "ffmpeg failed"), "ffmpeg failed: ffmpeg failed");
  EXPECT_EQ(ffmpeg_failure(" \n", "unknown error"), "ffmpeg failed: unknown error");
}

}  // namespace
}  // namespace gc::media
