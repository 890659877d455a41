#pragma once
// The kinds of file that packs and imports may bring into the settings folder: pictures, sounds, videos and fonts.
// The hub serves that folder, so a page, a script or an SVG there would run as the hub's own origin.

#include <string_view>

namespace gc::alerts {

// True when the file name (or path) ends in the extension of a picture, sound, video or font (ASCII case ignored).
[[nodiscard]] bool is_media_or_font_name(std::string_view name);

}  // namespace gc::alerts
