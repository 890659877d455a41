// What the program reads from its helper programs: the TikTok helper's stdout lines, ffprobe's JSON report, the
// loudness measurement ffmpeg prints to stderr and the last words of a failed ffmpeg run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "chat/tiktok_helper.hpp"
#include "media/clip_trim.hpp"
#include "media/loudness.hpp"
#include "media/media_probe.hpp"
#include "media/media_tools.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    (void)gc::chat::read_helper_line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  if (auto report = gc::json::json_from_text(text)) {
    const auto probe = gc::media::media_probe_from_report("/media/clip.mp4", *report, size);
    (void)gc::media::media_probe_json(probe);
  }
  (void)gc::media::parse_decimal(text);
  if (auto measured = gc::media::parse_loudnorm_measurements(text)) {
    (void)gc::media::loudnorm_apply_filter(*measured);
    (void)gc::media::loudnorm_apply_args("/media/a.wav", *measured, "/media/b.wav");
  }
  (void)gc::media::last_non_blank_line(text);
  (void)gc::media::ffmpeg_failure(text, "ffmpeg failed");
  return 0;
}
