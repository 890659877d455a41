/*
 * Judges a file by the extension of its name alone, against a fixed list; the content is not
 * looked at.
 */
#include "alerts/asset_types.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/ascii_case.hpp"

namespace gc::alerts {

bool is_media_or_font_name(std::string_view name) {
  // The size must match the entries: a spare one would be an empty string, and "name." would then
  // pass.
  static constexpr std::array<std::string_view, 25> kTypes = {
      "png", "jpg", "jpeg", "gif", "webp", "avif", "bmp",                // pictures
      "mp3", "wav", "ogg", "oga", "opus", "m4a", "aac", "flac", "weba",  // sounds
      "mp4", "m4v", "webm", "mov", "mkv",                                // videos
      "woff", "woff2", "ttf", "otf",                                     // fonts
  };
  // The last dot counts, so "a.png.html" is judged as "html" and refused; in "pack.png/readme" the
  // dot belongs to a folder, and the name has no extension.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return false;
  const std::string ext = ascii_lower(name.substr(dot + 1));
  return std::find(kTypes.begin(), kTypes.end(), ext) != kTypes.end();
}

}  // namespace gc::alerts
