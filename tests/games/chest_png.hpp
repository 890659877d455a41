/*
 * Builds PNG pictures in memory and wraps them as the data URLs an OBS screenshot arrives in. A
 * solid picture is expanded to a full pixel buffer, encoded by libpng and then turned into padded
 * Base64 behind the data URL prefix. The functions share no state, and a failed encoding throws,
 * so a test never goes on with a broken picture.
 */
#pragma once
// Small PNG pictures for the chest tests, written with libpng's own writer, and their data URLs.

#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace gc::games::testing {

// `pixels` row by row with `channels` bytes each: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA.
inline std::string png_bytes(std::uint32_t width, std::uint32_t height, int channels,
                             const std::vector<std::uint8_t>& pixels) {
  // libpng needs the structure zeroed, apart from the version, before its first use.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = channels == 1   ? PNG_FORMAT_GRAY
                 : channels == 2 ? PNG_FORMAT_GA
                 : channels == 3 ? PNG_FORMAT_RGB
                                 : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Without a buffer this call only works out the size needed.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  // The second call stores the number of bytes really written in size.
  out.resize(size);
  return out;
}

// The length of `pixel` selects the format: {77} is grey, {200, 0} grey with alpha.
inline std::string solid_png(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixel) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  return png_bytes(width, height, static_cast<int>(pixel.size()), pixels);
}

inline std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One byte left gives two symbols and "==", two bytes give three symbols and "=".
  if (i + 1 == bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8;
    for (int s = 18; s >= 6; s -= 6) out += kAlphabet[(v >> s) & 63];
    out += "=";
  }
  return out;
}

inline std::string data_url(const std::string& png) { return "data:image/png;base64," + base64(png); }

}  // namespace gc::games::testing
