#pragma once
// Media made for one test with the real ffmpeg (a sine WAV, a testsrc MP4 with sound, a PNG), and what the real
// ffprobe and ffmpeg say about a file afterwards.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "common/temp_dir.hpp"
#include "platform/process/child_process.hpp"

namespace gc::media::testing {

inline void run_ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
  auto run = process::Child::run_to_end({.argv = args});
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_EQ(run->status.code, 0) << run->err;
}

// `seconds` of a 440 Hz tone at `volume` (0..1) as 16-bit PCM WAV.
inline std::filesystem::path make_sine_wav(const std::filesystem::path& file, double seconds = 5, double volume = 0.05) {
  std::filesystem::create_directories(file.parent_path());
  run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-af",
              "volume=" + std::to_string(volume), "-c:a", "pcm_s16le", file.string()});
  return file;
}

// A 320x240, 25 fps test picture with a tone, H.264 + AAC; a key frame every 25 frames.
inline std::filesystem::path make_testsrc_mp4(const std::filesystem::path& file, double seconds = 3) {
  std::filesystem::create_directories(file.parent_path());
  const std::string d = std::to_string(seconds);
  run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + d, "-f", "lavfi", "-i",
              "sine=frequency=660:duration=" + d, "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
              "-shortest", file.string()});
  return file;
}

// The same picture without sound.
inline std::filesystem::path make_silent_mp4(const std::filesystem::path& file, double seconds = 2) {
  std::filesystem::create_directories(file.parent_path());
  run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + std::to_string(seconds), "-c:v",
              "libx264", "-pix_fmt", "yuv420p", file.string()});
  return file;
}

inline std::filesystem::path make_png(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", file.string()});
  return file;
}

// ffprobe's own report of a file (streams and format).
inline json::Value ffprobe_report(const std::filesystem::path& file) {
  auto run = process::Child::run_to_end(
      {.argv = {"ffprobe", "-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", file.string()}});
  if (!run || run->status.code != 0) return json::Value();
  return json::json_from_text(run->out).value_or(json::Value());
}

inline std::vector<std::string> stream_types(const json::Value& report) {
  std::vector<std::string> types;
  if (report.is_object() && report.contains("streams"))
    for (const auto& s : report["streams"]) types.push_back(s.value("codec_type", ""));
  return types;
}

// The integrated loudness of a file in LUFS as an independent meter (ffmpeg's ebur128 filter, a third pass over
// the file) measures it: the "I:" line of its summary.
inline std::optional<double> measured_loudness(const std::filesystem::path& file) {
  auto run = process::Child::run_to_end(
      {.argv = {"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-af", "ebur128", "-f", "null", "-"}});
  if (!run) return std::nullopt;
  const auto summary = run->err.rfind("Summary:");
  if (summary == std::string::npos) return std::nullopt;
  const auto i = run->err.find("I:", summary);
  if (i == std::string::npos) return std::nullopt;
  return std::strtod(run->err.c_str() + i + 2, nullptr);
}

}  // namespace gc::media::testing
