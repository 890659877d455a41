/*
 * Builds the ffmpeg argument list for a portrait clip and runs it once the input is known to be a
 * regular file. The layout picks a plain video filter or a filter graph with explicit stream
 * mapping, which also decides how sound is dropped.
 */
#include "media/vertical_crop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "media/clip_trim.hpp"
#include "media/media_tools.hpp"

namespace gc::media {

namespace fs = std::filesystem;

std::string vertical_crop_filter(float x_frac) {
  // NaN needs its own test because clamp lets it through and the filter would read "nan". In a
  // 1920x1080 clip the window is 607.5 wide, so 0.5 puts it at 656.25.
  double x = std::isnan(x_frac) ? 0.0 : std::clamp(static_cast<double>(x_frac), 0.0, 1.0);
  char position[16];
  std::snprintf(position, sizeof position, "%.3f", x);
  return std::string("crop=ih*9/16:ih:(iw-ih*9/16)*") + position + ":0,scale=1080:1920";
}

std::vector<std::string> make_vertical_clip_args(const VerticalRequest& r) {
  std::vector<std::string> a = {"-y", "-i", r.input};
  const bool blur = r.layout == "blur";
  if (blur) {
    a.insert(a.end(), {"-filter_complex", kBlurFilterGraph, "-map", "[v]"});
    // With -map, unmapped streams are left out, so a muted blur needs no -an. The ? accepts clips
    // without sound.
    if (!r.mute) a.insert(a.end(), {"-map", "0:a?"});
  } else {
    a.insert(a.end(), {"-vf", vertical_crop_filter(r.x_frac)});
  }
  a.insert(a.end(),
           {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
  if (!r.mute)
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "160k"});
  else if (!blur)
    a.push_back("-an");
  a.push_back(r.output);
  return a;
}

Result<std::string> make_vertical_clip(const VerticalRequest& r) {
  std::error_code ec;
  if (!fs::is_regular_file(r.input, ec)) return fail("input clip not found");
  const ToolOutput run = GC_TRY(run_media_tool("ffmpeg", make_vertical_clip_args(r)));
  if (run.status != 0) return fail(ffmpeg_failure(run.err, "unknown error"));
  return r.output;
}

}  // namespace gc::media
