// OBS screenshots as the chest watch reads them: the data URL's Base64, the PNG inside, and the watch area cut out
// and scaled down. The first four bytes choose the watch area (any float, NaN and infinities included). Strict Base64
// reads only canonical text: encoding what it read gives the input back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/base64.hpp"
#include "games/chest_image.hpp"

namespace {

float region_part(std::uint8_t byte) {
  // Mostly 0..1 in steps, with the edge cases a stored region may hold.
  switch (byte % 16) {
    case 13: return -0.5f;
    case 14: return 2.0f;
    case 15: return __builtin_nanf("");
    default: return static_cast<float>(byte) / 255.0f;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gc::games;
  if (size < 4) return 0;
  const gc::model::Region region{region_part(data[0]), region_part(data[1]), region_part(data[2]),
                                 region_part(data[3])};
  const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
  // The bytes as a PNG of their own, within a limit that keeps the fuzzer's memory small.
  if (auto image = decode_png_luma(rest, std::size_t{64} << 20)) {
    if (image->pixels.size() != image->width * image->height) __builtin_trap();
    const CropBox box = chest_crop_box(region, image->width, image->height);
    if (box.left + box.width > image->width || box.top + box.height > image->height) __builtin_trap();
    if (scale_to_chest_frame(*image, box).size() != 64 * 36) __builtin_trap();
  }
  // And as the screenshot text OBS answers.
  if (auto frame = decode_chest_frame(rest, region); frame && frame->size() != 64 * 36) __builtin_trap();
  if (auto bytes = decode_base64_strict(rest); bytes && gc::base64_encode(*bytes) != rest) __builtin_trap();
  return 0;
}
