#pragma once
// Turning an OBS screenshot into the detector's frame: the data URL's strict Base64, the PNG decoded through libpng
// into 8-bit luma, the watch area cut out and scaled to 64 x 36 with a separable triangle filter.
//
// All of it is pure and allocation-bounded: a PNG's declared size is checked against the limit before any pixel
// buffer exists, and libpng's errors come back as values (its simplified reader keeps its own jump buffer).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "model/capture.hpp"

namespace gc::games {

// What decoding one screenshot may allocate for its pixels.
inline constexpr std::size_t kChestDecodeLimit = std::size_t{512} << 20;

// RFC 4648 Base64, standard alphabet: the length a multiple of 4, padding only at the end and required, unused
// trailing bits zero. Errors name the offending symbol and its offset.
[[nodiscard]] Result<std::string> decode_base64_strict(std::string_view text);

// An 8-bit grey picture, row by row.
struct LumaImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// PNG bytes -> luma (Y = 0.2126 R + 0.7152 G + 0.0722 B, alpha ignored, grey kept). Other formats are recognised
// from their signature and refused by name; a picture whose pixels would need more than `limit` bytes is refused
// before anything is allocated.
[[nodiscard]] Result<LumaImage> decode_png_luma(std::string_view bytes, std::size_t limit = kChestDecodeLimit);

// The watch area in whole pixels of a width x height picture, the region clamped first (x, y to 0..0.98, w to
// 0.02..1-x, h to 0.02..1-y).
struct CropBox {
  std::size_t left = 0;
  std::size_t top = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  bool operator==(const CropBox&) const = default;
};
[[nodiscard]] CropBox chest_crop_box(const model::Region& region, std::size_t width, std::size_t height);

// The cut-out scaled to 64 x 36 (copied when it already has that size, zeros when it is empty).
[[nodiscard]] std::vector<std::uint8_t> scale_to_chest_frame(const LumaImage& image, const CropBox& box);

// The whole road from OBS's data URL to the 2,304-byte frame. Errors: "OBS screenshot was not valid base64: {}",
// "OBS screenshot could not be decoded: {}".
[[nodiscard]] Result<std::vector<std::uint8_t>> decode_chest_frame(std::string_view screenshot,
                                                                  const model::Region& region);

}  // namespace gc::games
