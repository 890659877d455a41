#pragma once
// A 1080x1920 portrait clip from a landscape one with one ffmpeg run (`make_vertical_clip`): a full-height 9:16
// window at a chosen position ("crop"), or the whole frame over a blurred, darkened fill of itself ("blur").

#include <string>
#include <vector>

#include "base/result.hpp"

namespace gc::media {

struct VerticalRequest {
  std::string input;
  std::string output;
  std::string layout;  // exactly "blur" picks the blur fill; anything else crops
  float x_frac = 0.5f;
  bool mute = false;
};

inline constexpr const char* kBlurFilterGraph =
    "[0:v]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,boxblur=22:2,eq=brightness=-0.12[bg];"
    "[0:v]scale=1080:-2[fg];[bg][fg]overlay=(W-w)/2:(H-h)/2[v]";

// crop=ih*9/16:ih:(iw-ih*9/16)*<x_frac clamped to 0..1, three decimals>:0,scale=1080:1920
[[nodiscard]] std::string vertical_crop_filter(float x_frac);

[[nodiscard]] std::vector<std::string> make_vertical_clip_args(const VerticalRequest& request);

// Answers the output path as passed in. Errors: "input clip not found", the runner's texts, "ffmpeg failed: {line}"
// (the last non-blank line of ffmpeg's standard error, or "unknown error").
[[nodiscard]] Result<std::string> make_vertical_clip(const VerticalRequest& request);

}  // namespace gc::media
