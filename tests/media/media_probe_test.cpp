/*
 * Turns media files into probe records and checks each stage: extension to class, ffprobe report
 * to record, and record to JSON reply. The first three tests feed literal strings, so they start
 * no program. The last two go through probe_media with files on disk, and one of them needs a real
 * ffmpeg and ffprobe. Class and format follow the file name, while duration, picture size, stream
 * flags and codecs come from the report, and the cases keep those two sources apart.
 */
#include "media/media_probe.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "media_test_support.hpp"

namespace gc::media {
namespace {

namespace fs = std::filesystem;

TEST(MediaProbe, class_comes_from_the_lower_cased_extension) {
  // The last dot decides: a.b.webm gives webm. A leading dot (.bashrc), a trailing dot and a dot
  // in a folder name (dir.mp4/readme) give no extension, hence unknown.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"clip.mp4", "video"},   {"CLIP.MP4", "video"},   {"a.b.webm", "video"}, {"x.ts", "video"},
      {"loop.GIF", "gif"},     {"horn.mp3", "audio"},   {"v.opus", "audio"},   {"s.oga", "audio"},
      {"p.jpeg", "image"},     {"p.apng", "image"},     {"film.mpg", "unknown"}, {"noext", "unknown"},
      {".bashrc", "unknown"},  {"trailing.", "unknown"}, {"dir.mp4/readme", "unknown"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(media_class_for_extension(lower_extension(name)), expected) << name;
  EXPECT_EQ(lower_extension("/a/CLIP.Mp4"), "mp4");
  EXPECT_EQ(lower_extension("/a/.hidden"), "");
}

TEST(MediaProbe, reads_the_report_with_fallbacks_and_never_fails_on_odd_keys) {
  struct Case {
    const char* label;
    const char* path;
    const char* report;
    MediaProbe expected;
  };
  // Each fact is searched for separately. In the s.mkv case "N/A" and "0" are passed over, so 3.25
  // wins before the video's 9, and opus comes from the second audio stream because the first names
  // no codec. In odd.wav the duration 12 is a number where a string is read, codec_type 5 makes no
  // audio stream, and -3 and "720" both leave 0.
  const std::vector<Case> cases = {
      {"container duration, first video stream's size", "/m/clip.mp4",
       R"({"format":{"duration":"12.5"},"streams":[
            {"codec_type":"video","codec_name":"h264","width":1920,"height":1080},
            {"codec_type":"video","codec_name":"mjpeg","width":64,"height":64},
            {"codec_type":"audio","codec_name":"aac"},{"codec_type":"audio","codec_name":"mp3"}]})",
       {"/m/clip.mp4", "clip.mp4", "video", 12.5, 1920, 1080, true, true, "h264", "aac", "mp4", 7}},
      {"no container duration: the first stream that has one", "/m/s.mkv",
       R"({"format":{"duration":"N/A"},"streams":[{"codec_type":"audio","duration":"0"},
            {"codec_type":"audio","codec_name":"opus","duration":"3.25"},{"codec_type":"video","duration":"9"}]})",
       {"/m/s.mkv", "s.mkv", "video", 3.25, 0, 0, true, true, "", "opus", "mkv", 7}},
      {"a first video stream without a size", "/m/x.MOV",
       R"({"streams":[{"codec_type":"video"},{"codec_type":"video","codec_name":"vp9","width":640,"height":360}]})",
       {"/m/x.MOV", "x.MOV", "video", 0, 640, 360, false, true, "vp9", "", "mov", 7}},
      {"an mp3 with a cover picture stays audio", "/m/song.mp3",
       R"({"format":{"duration":"200.0"},"streams":[{"codec_type":"audio","codec_name":"mp3"},
            {"codec_type":"video","codec_name":"mjpeg","width":500,"height":500}]})",
       {"/m/song.mp3", "song.mp3", "audio", 200.0, 500, 500, true, true, "mjpeg", "mp3", "mp3", 7}},
      {"wrong types leave the defaults", "/m/odd.wav",
       R"({"format":{"duration":12},"streams":[{"codec_type":5,"codec_name":"x"},
            {"codec_type":"video","codec_name":7,"width":-3,"height":"720"}]})",
       {"/m/odd.wav", "odd.wav", "audio", 0, 0, 0, false, true, "", "", "wav", 7}},
      {"no streams at all", "/m/a.png", R"({"format":{}})",
       {"/m/a.png", "a.png", "image", 0, 0, 0, false, false, "", "", "png", 7}},
  };
  // The 7 is the file size handed in by the caller; it must come back unchanged as the last field.
  for (const auto& c : cases)
    EXPECT_EQ(media_probe_from_report(c.path, json::json_from_text(c.report).value(), 7), c.expected) << c.label;
}

TEST(MediaProbe, the_reply_keeps_its_declared_key_order) {
  const MediaProbe p{"/m/a\"b.mp4", "a\"b.mp4", "video", 2.0, 320, 240, true, true, "h264", "aac", "mp4", 1234};
  // Comparing the whole text pins the key order, the decimal in 2.0 and the escaped quote in the
  // path.
  EXPECT_EQ(media_probe_json(p),
            R"({"path":"/m/a\"b.mp4","name":"a\"b.mp4","class":"video","duration":2.0,"width":320,"height":240,)"
            R"("has_audio":true,"has_video":true,"vcodec":"h264","acodec":"aac","format":"mp4","size_bytes":1234})");
}

TEST(MediaProbe, probes_generated_media_with_the_real_ffprobe) {
  test::TempDir t("gc-probe");
  const fs::path wav = testing::make_sine_wav(t / "tone.wav", 2);
  const fs::path mp4 = testing::make_testsrc_mp4(t / "clip.mp4", 3);
  const fs::path png = testing::make_png(t / "still.png");
  // The same bytes under other names: the measured values must stay equal while class and format
  // follow the name.
  fs::copy_file(mp4, t / "LOUD.MP4");
  fs::copy_file(mp4, t / "clip.mpg");

  auto w = probe_media(wav.string());
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(w->media_class, "audio");
  EXPECT_NEAR(w->duration, 2.0, 0.01);
  EXPECT_TRUE(w->has_audio);
  EXPECT_FALSE(w->has_video);
  EXPECT_EQ(w->acodec, "pcm_s16le");
  EXPECT_EQ(w->size_bytes, fs::file_size(wav));

  for (const fs::path& file : {mp4, t / "LOUD.MP4", t / "clip.mpg"}) {
    auto v = probe_media(file.string());
    ASSERT_TRUE(v) << v.error().message;
    // An unknown class is not a failure: the .mpg copy is still probed in full.
    EXPECT_EQ(v->media_class, file.extension() == ".mpg" ? "unknown" : "video") << file;
    EXPECT_EQ(v->format, file.extension() == ".mpg" ? "mpg" : "mp4");
    // The tolerance is wider than for the WAV because AAC sound is stored in whole frames and need
    // not end exactly at 3 s.
    EXPECT_NEAR(v->duration, 3.0, 0.1);
    EXPECT_EQ(std::pair(v->width, v->height), std::pair(320u, 240u));
    EXPECT_TRUE(v->has_audio && v->has_video);
    EXPECT_EQ(std::pair(v->vcodec, v->acodec), std::pair(std::string("h264"), std::string("aac")));
    EXPECT_EQ(v->name, file.filename().string());
  }

  auto p = probe_media(png.string());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->media_class, "image");
  EXPECT_EQ(std::pair(p->width, p->height), std::pair(64u, 48u));
  // ffprobe lists a still picture as a video stream, so its size and codec arrive in the video
  // fields while the class stays image.
  EXPECT_EQ(p->vcodec, "png");
}

TEST(MediaProbe, refuses_what_is_not_a_readable_media_file) {
  test::TempDir t("gc-probe-bad");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // probe opens it.
  std::ofstream(t / "fake.mp4") << "not a video";
  // The first two fail on the path itself and name it; the third is a regular file, so the refusal
  // comes from ffprobe.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {t.path().string(), "not a file: " + t.path().string()},
      {(t / "missing.mp4").string(), "not a file: " + (t / "missing.mp4").string()},
      {(t / "fake.mp4").string(), "ffprobe could not read that file"},
  };
  for (const auto& [path, message] : cases) {
    auto probed = probe_media(path);
    ASSERT_FALSE(probed) << path;
    EXPECT_EQ(probed.error().message, message);
  }
}

}  // namespace
}  // namespace gc::media
