#pragma once
// What a media file is: its class by extension and what ffprobe reports of its streams (`probe_media`).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::media {

struct MediaProbe {
  std::string path;
  std::string name;
  std::string media_class;  // "video", "gif", "audio", "image", "unknown"
  double duration = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_audio = false;
  bool has_video = false;
  std::string vcodec;
  std::string acodec;
  std::string format;  // the extension, ASCII lower case, no dot
  std::uint64_t size_bytes = 0;
  bool operator==(const MediaProbe&) const = default;
};

// Class of a lower-cased extension; "unknown" for every extension not listed (and for none).
[[nodiscard]] std::string_view media_class_for_extension(std::string_view ext);
// The text after the file name's last dot, ASCII lower case; empty when there is none (".bashrc" has none).
[[nodiscard]] std::string lower_extension(const std::filesystem::path& path);

// The record from ffprobe's JSON report (keys of the wrong type simply leave the defaults).
[[nodiscard]] MediaProbe media_probe_from_report(const std::string& path, const json::Value& report,
                                                 std::uint64_t size_bytes);

// Errors: "not a file: {path}", the runner's texts, "ffprobe could not read that file",
// "ffprobe output unreadable: {}".
[[nodiscard]] Result<MediaProbe> probe_media(const std::string& path);

// The reply: compact JSON with the keys path, name, class, duration, width, height, has_audio, has_video, vcodec,
// acodec, format, size_bytes, in that order.
[[nodiscard]] std::string media_probe_json(const MediaProbe& probe);

// A whole text that reads as a finite decimal number ("12.5"); nothing otherwise ("N/A", "12s", "-inf").
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

}  // namespace gc::media
