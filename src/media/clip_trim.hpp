#pragma once
// Cutting a stretch out of a video, GIF or sound file with one ffmpeg run (`cut_media_clip`). The output's
// extension decides what it becomes: an animated GIF with its own palette, a sound file (no picture), or video,
// copied or re-encoded to H.264/AAC.

#include <string>
#include <vector>

#include "base/result.hpp"

namespace gc::media {

struct TrimRequest {
  std::string input;
  std::string output;
  double start = 0;
  double end = 0;
  bool mute = false;
  bool reencode = false;
};

inline constexpr const char* kGifFilterGraph = "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer";

// Seconds as ffmpeg's HH:MM:SS.mmm: clamped at 0, rounded to the millisecond, hours not capped.
[[nodiscard]] std::string clip_time_text(double seconds);

// The ffmpeg arguments of one cut (the output path last).
[[nodiscard]] std::vector<std::string> cut_media_clip_args(const TrimRequest& request);

// Answers the output path as passed in. Errors: "input not found: {}", "end must be after start",
// "cannot create output folder: {}", the runner's texts, "ffmpeg failed: {line}", "ffmpeg reported success but
// produced no file", "no frames in the chosen range — try re-encoding" (a copy that carried no stream).
[[nodiscard]] Result<std::string> cut_media_clip(const TrimRequest& request);

// "ffmpeg failed: " and the last non-blank line of ffmpeg's standard error, or `otherwise` for an empty one.
[[nodiscard]] std::string ffmpeg_failure(std::string_view err, std::string_view otherwise);

}  // namespace gc::media
