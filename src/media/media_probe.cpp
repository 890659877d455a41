/*
 * Describes a media file from its extension and from ffprobe's JSON. probe_media runs the tool and
 * hands the parsed report to media_probe_from_report, which fills a record whose defaults stand
 * wherever the report is silent; media_probe_json writes that record out. The small readers at the
 * top turn missing keys and wrong types into empty values, so an odd report gives a poorer record,
 * not an error.
 */
#include "media/media_probe.hpp"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "base/ascii_case.hpp"
#include "media/media_tools.hpp"

namespace gc::media {

namespace fs = std::filesystem;

namespace {

// The pointer leads into `object` and is valid only while that value lives unchanged. Null covers
// both a missing key and a value that is no object.
const json::Value* member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_member(const json::Value& object, const char* key) {
  const json::Value* v = member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// ffprobe writes durations as strings such as "12.500000", so a JSON number is not accepted here.
std::optional<double> decimal_member(const json::Value& object, const char* key) {
  const json::Value* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return parse_decimal(v->get_ref<const std::string&>());
}

// A missing, non-integer or negative value becomes 0, which the caller treats as a size not yet
// found.
std::uint32_t size_member(const json::Value& object, const char* key) {
  const json::Value* v = member(object, key);
  if (!v || !v->is_number_integer()) return 0;
  if (v->is_number_unsigned()) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  const std::int64_t n = v->get<std::int64_t>();
  return n < 0 ? 0 : static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars does not accept a leading plus sign, so it is stepped over first.
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  // from_chars stops at the first character that does not fit, so "12s" ends before `last` and is
  // refused. It also reads "inf" and "nan", which the finiteness test turns away.
  if (ec != std::errc() || end != last || first == last || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The comparison is exact, so callers pass the result of lower_extension: "MP4" would be
// "unknown". The returned view points at a string literal and stays valid.
std::string_view media_class_for_extension(std::string_view ext) {
  struct Row {
    std::string_view media_class;
    std::vector<std::string_view> extensions;
  };
  static const Row rows[] = {
      {"video", {"mp4", "mov", "mkv", "avi", "m4v", "flv", "webm", "ts"}},
      {"gif", {"gif"}},
      {"audio", {"mp3", "wav", "ogg", "oga", "m4a", "aac", "flac", "opus"}},
      {"image", {"png", "jpg", "bmp", "jpeg", "webp", "apng"}},
  };
  for (const Row& row : rows)
    for (std::string_view e : row.extensions)
      if (e == ext) return row.media_class;
  return "unknown";
}

std::string lower_extension(const fs::path& path) {
  // The filesystem library keeps the dot: "Clip.MP4" gives ".MP4", then "mp4". A name ending in a
  // dot gives "." and so an empty text.
  std::string ext = path.filename().extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ascii_lower(ext);
}

MediaProbe media_probe_from_report(const std::string& path, const json::Value& report, std::uint64_t size_bytes) {
  MediaProbe p;
  p.path = path;
  p.name = fs::path(path).filename().string();
  p.format = lower_extension(path);
  p.media_class = std::string(media_class_for_extension(p.format));
  p.size_bytes = size_bytes;
  // The container's duration comes first; the streams are asked only while it is still 0.
  if (const json::Value* format = member(report, "format"))
    if (auto d = decimal_member(*format, "duration")) p.duration = *d;
  const json::Value* streams = member(report, "streams");
  if (!streams || !streams->is_array()) return p;
  for (const json::Value& stream : *streams) {
    const json::Value* type = member(stream, "codec_type");
    const std::string codec_type = type && type->is_string() ? type->get<std::string>() : std::string();
    const std::string codec = text_member(stream, "codec_name");
    if (codec_type == "video") {
      p.has_video = true;
      if (p.vcodec.empty()) p.vcodec = codec;
      // Width and height are taken together from the first video stream with a width, so a later
      // cover picture does not replace the film's size.
      if (p.width == 0) {
        p.width = size_member(stream, "width");
        p.height = size_member(stream, "height");
      }
    } else if (codec_type == "audio") {
      p.has_audio = true;
      if (p.acodec.empty()) p.acodec = codec;
    }
    // With "N/A" for the container and "3.2" in the first stream, the duration becomes 3.2 and
    // later streams are not asked.
    if (p.duration == 0)
      if (auto d = decimal_member(stream, "duration")) p.duration = *d;
  }
  return p;
}

Result<MediaProbe> probe_media(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return fail("not a file: " + path);
  const ToolOutput run = GC_TRY(
      run_media_tool("ffprobe", {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", path}));
  if (run.status != 0) return fail("ffprobe could not read that file");
  auto report = json::json_from_text(run.out);
  if (!report) return fail("ffprobe output unreadable: " + report.error().message);
  const auto size = fs::file_size(path, ec);
  // The file may vanish after the probe; a size that cannot be read is then reported as 0 and the
  // rest of the record is kept.
  return media_probe_from_report(path, *report, ec ? 0 : static_cast<std::uint64_t>(size));
}

std::string media_probe_json(const MediaProbe& p) {
  std::string out = "{";
  auto key = [&](const char* k) {
    // Past the opening brace the text is longer than one character, so each key but the first gets
    // a comma before it.
    if (out.size() > 1) out += ',';
    json::append_string(out, k);
    out += ':';
  };
  auto text = [&](const char* k, const std::string& v) {
    key(k);
    json::append_string(out, v);
  };
  auto flag = [&](const char* k, bool v) {
    key(k);
    out += v ? "true" : "false";
  };
  text("path", p.path);
  text("name", p.name);
  text("class", p.media_class);
  key("duration");
  json::append_f64(out, p.duration);
  key("width");
  out += std::to_string(p.width);
  key("height");
  out += std::to_string(p.height);
  flag("has_audio", p.has_audio);
  flag("has_video", p.has_video);
  text("vcodec", p.vcodec);
  text("acodec", p.acodec);
  text("format", p.format);
  key("size_bytes");
  out += std::to_string(p.size_bytes);
  out += '}';
  return out;
}

}  // namespace gc::media
