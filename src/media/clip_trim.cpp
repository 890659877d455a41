/*
 * Cuts one stretch out of a media file by building an ffmpeg argument list and running it. The
 * output's extension picks the branch: GIF, sound only, or video for everything else. Input, range
 * and folder are checked before ffmpeg starts, and the result is checked afterwards, because a
 * stream copy can succeed and still leave a container with nothing in it.
 */
#include "media/clip_trim.hpp"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/json.hpp"
#include "media/media_probe.hpp"
#include "media/media_tools.hpp"

namespace gc::media {

namespace fs = std::filesystem;

namespace {

// True when ffprobe reads the file and finds no stream in it (what a copy of a range without a key frame gives).
bool has_no_stream(const std::string& path) {
  // Only a clear answer counts: when ffprobe cannot run, fails or prints something unreadable, the
  // result is false and the caller keeps its file.
  auto run = run_media_tool("ffprobe", {"-v", "quiet", "-print_format", "json", "-show_streams", path});
  if (!run || run->status != 0) return false;
  auto report = json::json_from_text(run->out);
  if (!report || !report->is_object()) return false;
  auto streams = report->find("streams");
  return streams == report->end() || (streams->is_array() && streams->empty());
}

}  // namespace

// Rounding happens once, on the whole value, so a carry reaches every field: 59.9996 becomes 60000
// ms and "00:01:00.000". 3725.068 gives "01:02:05.068".
std::string clip_time_text(double seconds) {
  if (!(seconds > 0)) seconds = 0;  // negatives and NaN
  const auto total_ms = static_cast<unsigned long long>(std::llround(seconds * 1000.0));
  const unsigned long long ms = total_ms % 1000;
  const unsigned long long s = (total_ms / 1000) % 60;
  const unsigned long long m = (total_ms / 60000) % 60;
  const unsigned long long h = total_ms / 3600000;
  char text[64];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu", h, m, s, ms);
  return text;
}

// -ss and -to stand after -i, so both are positions on the source's timeline, not a start and a
// length. `mute` matters only in the two video branches.
std::vector<std::string> cut_media_clip_args(const TrimRequest& r) {
  std::vector<std::string> a = {"-y", "-i", r.input, "-ss", clip_time_text(r.start), "-to", clip_time_text(r.end)};
  const std::string ext = lower_extension(r.output);
  const std::string_view out_class = media_class_for_extension(ext);
  if (out_class == "gif") {
    a.insert(a.end(), {"-vf", kGifFilterGraph, "-loop", "0"});
  } else if (out_class == "audio") {
    // A sound file carries no picture: a video source's stream (or an mp3's cover) is left out.
    a.push_back("-vn");
    if (!r.reencode)
      a.insert(a.end(), {"-c", "copy"});
    else if (ext == "mp3")
      a.insert(a.end(), {"-c:a", "libmp3lame", "-q:a", "2"});
    else if (ext == "wav")
      a.insert(a.end(), {"-c:a", "pcm_s16le"});
    else if (ext == "ogg" || ext == "oga")
      a.insert(a.end(), {"-c:a", "libvorbis", "-q:a", "5"});
    else
      a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
  } else if (r.reencode) {
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"});
    if (r.mute)
      a.push_back("-an");
    else
      a.insert(a.end(), {"-c:a", "aac", "-b:a", "160k"});
    a.insert(a.end(), {"-movflags", "+faststart"});
  } else {
    // -an comes on top of the copy: the picture is still copied and the sound is dropped.
    a.insert(a.end(), {"-c", "copy"});
    if (r.mute) a.push_back("-an");
  }
  a.push_back(r.output);
  return a;
}

std::string ffmpeg_failure(std::string_view err, std::string_view otherwise) {
  return "ffmpeg failed: " + last_non_blank_line(err).value_or(std::string(otherwise));
}

Result<std::string> cut_media_clip(const TrimRequest& r) {
  std::error_code ec;
  if (!fs::is_regular_file(r.input, ec)) return fail("input not found: " + r.input);
  // Written as a negation so that a NaN on either side is refused too.
  if (!(r.start < r.end)) return fail("end must be after start");
  const fs::path parent = fs::path(r.output).parent_path();
  // A bare file name has no parent, and creating an empty path would be an error.
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail("cannot create output folder: " + ec.message());
  }
  const ToolOutput run = GC_TRY(run_media_tool("ffmpeg", cut_media_clip_args(r)));
  if (run.status != 0) return fail(ffmpeg_failure(run.err, "ffmpeg failed"));
  if (!fs::is_regular_file(r.output, ec)) return fail("ffmpeg reported success but produced no file");
  const std::string_view out_class = media_class_for_extension(lower_extension(r.output));
  // Only copies are probed, since they can start only from what the source's key frames allow.
  if (!r.reencode && out_class != "gif" && has_no_stream(r.output)) {
    // An empty container is no clip; leaving it would look like one in the media folder.
    fs::remove(r.output, ec);
    return fail("no frames in the chosen range — try re-encoding");
  }
  return r.output;
}

}  // namespace gc::media
