/*
 * Carries a screenshot from text to the small grey frame the chest detector reads.
 * decode_chest_frame runs the steps in order: strip the data URL's head, decode Base64, decode the
 * PNG to luma, work out the crop from the picture's real size, then filter it down. The first
 * decoding step that fails ends the run with its error as a value. Nothing is kept between calls.
 */
#include "games/chest_image.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "games/chest_detector.hpp"

namespace gc::games {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> base64_values() {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
// Bytes outside the alphabet hold -1. That includes '=', so the decoder has to handle padding
// before it looks a byte up.
constexpr auto kBase64Values = base64_values();

std::string byte_at(unsigned char byte, std::size_t offset) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "invalid byte 0x";
  text += kHex[byte >> 4];
  text += kHex[byte & 15];
  return text + " at offset " + std::to_string(offset);
}

// The image formats OBS can be asked for, told apart by their first bytes.
std::string_view sniff_format(std::string_view bytes) {
  auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
  if (starts("\x89PNG\r\n\x1a\n")) return "PNG";
  if (starts("\xFF\xD8\xFF")) return "JPEG";
  if (starts("GIF87a") || starts("GIF89a")) return "GIF";
  if (starts("BM")) return "BMP";
  if (starts("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return "WebP";
  // The length is passed because a plain literal would end at the zero byte inside the signature.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "TIFF";
  if (starts("qoif")) return "QOI";
  return {};
}

// A float as an unsigned pixel index: NaN and negatives 0, saturating at the top.
std::size_t to_index(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

float clamp_fraction(float v, float lo, float hi) {
  // Less-than tests against NaN are false, so without this line it would pass through min and max
  // unchanged.
  if (std::isnan(v)) return lo;
  return std::max(std::min(v, hi), lo);  // the lower bound wins when hi < lo (x 0.98 leaves 0.01999998)
}

// The weights of one target sample: weights[k] belongs to source sample first + k.
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

// Separable triangle filter taps from n source samples to m target samples.
std::vector<Taps> triangle_taps(std::size_t n, std::size_t m) {
  const float ratio = static_cast<float>(n) / static_cast<float>(m);
  // Shrinking widens the triangle by the ratio so that source samples between targets still
  // contribute; enlarging keeps it at 1, which is linear interpolation. From 32 to 64 samples,
  // target 1 has its centre at 0.75 and takes source 0 at weight 0.75 and source 1 at 0.25.
  const float scale = std::max(1.0f, ratio);
  const float support = 1.0f * scale;
  std::vector<Taps> taps(m);
  for (std::size_t t = 0; t < m; ++t) {
    const float centre = (static_cast<float>(t) + 0.5f) * ratio;
    const auto lowest = static_cast<std::int64_t>(std::floor(centre - support));
    const auto first = static_cast<std::size_t>(std::clamp<std::int64_t>(lowest, 0, static_cast<std::int64_t>(n) - 1));
    const auto highest = static_cast<std::int64_t>(std::ceil(centre + support));
    const auto end = static_cast<std::size_t>(
        std::clamp<std::int64_t>(highest, static_cast<std::int64_t>(first) + 1, static_cast<std::int64_t>(n)));
    Taps& tap = taps[t];
    tap.first = first;
    float sum = 0.0f;
    for (std::size_t i = first; i < end; ++i) {
      float d = std::fabs((static_cast<float>(i) - (centre - 0.5f)) / scale);
      float w = d < 1.0f ? 1.0f - d : 0.0f;
      tap.weights.push_back(w);
      sum += w;
    }
    // At the borders part of the triangle is cut off, and without this step the edges would
    // darken. Going from 32 to 64 samples, target 0 gets only 0.75 from source 0, which becomes 1
    // here.
    if (sum > 0.0f)
      for (float& w : tap.weights) w /= sum;
  }
  return taps;
}

std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(std::round(v));
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t size = text.size();
  for (std::size_t start = 0; start < size; start += 4) {
    std::array<std::uint32_t, 4> sextets{};
    std::size_t symbols = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t at = start + j;
      if (at >= size) return fail("the padding is missing");
      const auto byte = static_cast<unsigned char>(text[at]);
      // A single symbol carries 6 bits, too few for a byte, so padding in the second place is
      // refused along with the first.
      if (byte == '=') {
        // Padding: two or three symbols before it, only '=' after it, and nothing after this quantum.
        if (j < 2 || start + 4 != size) return fail("padding at offset " + std::to_string(at) + " is misplaced");
        for (std::size_t k = at; k < start + 4; ++k)
          if (text[k] != '=') return fail("padding at offset " + std::to_string(at) + " is misplaced");
        break;
      }
      const std::int8_t value = kBase64Values[byte];
      if (value < 0) return fail(byte_at(byte, at));
      sextets[j] = static_cast<std::uint32_t>(value);
      ++symbols;
    }
    const std::uint32_t bits = sextets[0] << 18 | sextets[1] << 12 | sextets[2] << 6 | sextets[3];
    // Bits that no output byte uses must be zero, so two spellings cannot decode to the same
    // bytes. QQ== gives 0x410000 and decodes to A; QR== gives 0x411000, whose low 16 bits are not
    // zero, and is refused.
    const std::uint32_t unused = symbols == 2 ? (bits & 0xFFFF) : symbols == 3 ? (bits & 0xFF) : 0;
    if (unused != 0)
      return fail("the last symbol at offset " + std::to_string(start + symbols - 1) + " has unused bits set");
    out += static_cast<char>(bits >> 16);
    if (symbols > 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (symbols > 3) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

Result<LumaImage> decode_png_luma(std::string_view bytes, std::size_t limit) {
  const std::string_view format = sniff_format(bytes);
  if (format.empty()) return fail("the image format could not be determined");
  if (format != "PNG") return fail("the image is " + std::string(format) + ", only PNG is accepted");

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Frees libpng's read state on the early returns between the begin and finish calls.
  struct Release {
    png_image* image;
    ~Release() { png_image_free(image); }
  } release{&image};
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(std::string("PNG: ") + image.message);

  // Both target formats keep an alpha channel, so libpng does not blend the picture over a
  // background and needs none in the finishing call.
  const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  image.format = colour ? PNG_FORMAT_RGBA : PNG_FORMAT_GA;
  const std::size_t channels = colour ? 4 : 2;
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  // Must come before the size check, which divides by height.
  if (width == 0 || height == 0) return fail("PNG: the image is empty");
  // Divided rather than multiplied, so a huge declared size cannot overflow. With 512 MiB, 4
  // channels and height 10000 the widest accepted picture is 13421.
  if (width > limit / channels / height)
    return fail("the image (" + std::to_string(width) + " x " + std::to_string(height) + ") is larger than " +
                std::to_string(limit >> 20) + " MiB");

  std::vector<std::uint8_t> raw;
  try {
    raw.resize(width * height * channels);
  } catch (const std::bad_alloc&) {
    return fail("out of memory for the image");
  }
  if (!png_image_finish_read(&image, nullptr, raw.data(), 0, nullptr)) return fail(std::string("PNG: ") + image.message);

  LumaImage luma{width, height, std::vector<std::uint8_t>(width * height)};
  for (std::size_t i = 0; i < width * height; ++i) {
    const std::uint8_t* px = raw.data() + i * channels;
    if (!colour) {
      luma.pixels[i] = px[0];
      continue;
    }
    const float y = 0.2126f * static_cast<float>(px[0]) + 0.7152f * static_cast<float>(px[1]) +
                    0.0722f * static_cast<float>(px[2]);
    luma.pixels[i] = to_byte(y);
  }
  return luma;
}

// Example: the region x 0.25, y 0.5, w 0.5, h 0.25 in a 480 x 270 picture gives left 120, top 135,
// width 240 and height 68, as 67.5 rounds up.
CropBox chest_crop_box(const model::Region& region, std::size_t width, std::size_t height) {
  const float x = clamp_fraction(region.x, 0.0f, 0.98f);
  const float y = clamp_fraction(region.y, 0.0f, 0.98f);
  const float w = clamp_fraction(region.w, 0.02f, 1.0f - x);
  const float h = clamp_fraction(region.h, 0.02f, 1.0f - y);
  const std::size_t W = std::max<std::size_t>(width, 1);
  const std::size_t H = std::max<std::size_t>(height, 1);
  CropBox box;
  box.left = to_index(std::floor(x * static_cast<float>(W)));
  box.top = to_index(std::floor(y * static_cast<float>(H)));
  // x is at most 0.98, so left is below W and the upper bound is at least 1, as std::clamp needs.
  box.width = std::clamp<std::size_t>(to_index(std::round(w * static_cast<float>(W))), 1, W - std::min(box.left, W));
  box.height = std::clamp<std::size_t>(to_index(std::round(h * static_cast<float>(H))), 1, H - std::min(box.top, H));
  // W and H counted an empty side as one pixel; cutting against the real size makes the box empty
  // there, which scale_to_chest_frame answers with zeros.
  box.left = std::min(box.left, width);
  box.top = std::min(box.top, height);
  box.width = std::min(box.width, width - box.left);
  box.height = std::min(box.height, height - box.top);
  return box;
}

// The box has to lie inside the image, as chest_crop_box makes it: pixels are read by index
// without a check.
std::vector<std::uint8_t> scale_to_chest_frame(const LumaImage& image, const CropBox& box) {
  std::vector<std::uint8_t> frame(kChestFrameBytes, 0);
  if (box.width == 0 || box.height == 0) return frame;
  auto source = [&](std::size_t col, std::size_t row) {
    return image.pixels[(box.top + row) * image.width + box.left + col];
  };
  // At this size the ratio is 1 and each tap would give its own sample the whole weight, so
  // copying yields the same bytes.
  if (box.width == kChestFrameWidth && box.height == kChestFrameHeight) {
    for (std::size_t r = 0; r < kChestFrameHeight; ++r)
      for (std::size_t c = 0; c < kChestFrameWidth; ++c) frame[r * kChestFrameWidth + c] = source(c, r);
    return frame;
  }
  // Vertical pass to 36 rows, kept as floats, then horizontal to 64 columns.
  const auto rows = triangle_taps(box.height, kChestFrameHeight);
  // Holds 36 rows of the crop's width. Rounding waits for the second pass, so each value is
  // rounded only once.
  std::vector<float> tall(kChestFrameHeight * box.width, 0.0f);
  for (std::size_t r = 0; r < kChestFrameHeight; ++r) {
    const Taps& tap = rows[r];
    for (std::size_t c = 0; c < box.width; ++c) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < tap.weights.size(); ++k)
        sum += static_cast<float>(source(c, tap.first + k)) * tap.weights[k];
      tall[r * box.width + c] = sum;
    }
  }
  const auto columns = triangle_taps(box.width, kChestFrameWidth);
  for (std::size_t r = 0; r < kChestFrameHeight; ++r) {
    for (std::size_t c = 0; c < kChestFrameWidth; ++c) {
      const Taps& tap = columns[c];
      float sum = 0.0f;
      for (std::size_t k = 0; k < tap.weights.size(); ++k) sum += tall[r * box.width + tap.first + k] * tap.weights[k];
      frame[r * kChestFrameWidth + c] = to_byte(std::clamp(sum, 0.0f, 255.0f));
    }
  }
  return frame;
}

Result<std::vector<std::uint8_t>> decode_chest_frame(std::string_view screenshot, const model::Region& region) {
  // The standard alphabet has no comma, so the first one ends the data URL's head; text without
  // one is taken as bare Base64.
  const auto comma = screenshot.find(',');
  const std::string_view payload = comma == std::string_view::npos ? screenshot : screenshot.substr(comma + 1);
  auto bytes = decode_base64_strict(payload);
  if (!bytes) return fail("OBS screenshot was not valid base64: " + bytes.error().message);
  auto image = decode_png_luma(*bytes);
  if (!image) return fail("OBS screenshot could not be decoded: " + image.error().message);
  return scale_to_chest_frame(*image, chest_crop_box(region, image->width, image->height));
}

}  // namespace gc::games
