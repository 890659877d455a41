// From OBS's data URL to the detector's frame: strict Base64, PNG only (with a size bound before allocation),
// luma, the watch-area arithmetic and the triangle resampling to 64 x 36.
#include "games/chest_image.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "games/chest_detector.hpp"
#include "games/chest_png.hpp"

namespace gc::games {
namespace {

using testing::base64;
using testing::data_url;
using testing::png_bytes;
using testing::solid_png;
using Frame = std::vector<std::uint8_t>;

const model::Region kWhole{0.0f, 0.0f, 1.0f, 1.0f};
// On 480 x 270 this covers columns 163 to 354 and rows 64 to 193. The whole-road test below paints
// its white square with those numbers written out, so a change here must be made there too.
const model::Region kRecommended{0.34f, 0.24f, 0.40f, 0.48f};

// PNG stores its integers with the most significant byte first: 480 (0x1E0) becomes 00 00 01 E0.
std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// The length field counts the data alone, while the CRC runs over type and data together. Both
// have to be right here, so that a decoder gets past the framing and fails on the contents the
// test is about.
std::string chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}
// A well-formed PNG header declaring `width` x `height` RGBA, followed by a tiny image data chunk.
std::string declared_png(std::uint32_t width, std::uint32_t height) {
  // The length is passed explicitly because the literal contains zero bytes; built from a plain
  // char pointer, the string would end at the first of them. The same holds for the image data
  // chunk below.
  std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
         chunk("IEND", "");
}

// Offsets in the messages count from 0 within the Base64 text. Unused bits must be zero: "QQ=="
// carries 010000 010000, whose first eight bits are 'A' and whose last four are 0, but R is
// 010001, so "QR==" leaves a 1 over. With one padding sign two bits are left over, and J (001001)
// breaks the rule in "QUJ=".
TEST(ChestBase64, strict_standard_alphabet_with_padding) {
  struct Case {
    std::string text;
    std::string decoded;  // empty with an error
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"QQ==", "A", ""},
      {"QUI=", "AB", ""},
      {"QUJD", "ABC", ""},
      {"+/+/", "\xfb\xff\xbf", ""},
      {"QQ", "", "the padding is missing"},
      {"QUJDRA", "", "the padding is missing"},
      {"QUI", "", "the padding is missing"},
      {"Q===", "", "padding at offset 1 is misplaced"},
      {"QQ==QUJD", "", "padding at offset 2 is misplaced"},
      {"QQ=A", "", "padding at offset 2 is misplaced"},
      {"QR==", "", "the last symbol at offset 1 has unused bits set"},
      {"QUJ=", "", "the last symbol at offset 2 has unused bits set"},
      {"QU-D", "", "invalid byte 0x2D at offset 2"},
      {"QUJD\n", "", "invalid byte 0x0A at offset 4"},
      {"QUJ D", "", "invalid byte 0x20 at offset 3"},
      {"QUJD_w==", "", "invalid byte 0x5F at offset 4"},  // URL-safe alphabet is not standard
  };
  for (const auto& c : cases) {
    auto got = decode_base64_strict(c.text);
    // ASSERT rather than EXPECT, because the next line dereferences the result, or reads its error
    // in the other branch.
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message;
      EXPECT_EQ(*got, c.decoded) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().message, c.error) << c.text;
    }
  }
  // Round trip over every byte value and every tail length.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths 250 to 255 leave remainders 1, 2 and 0 when divided by 3, twice over, so each of the
  // encoder's three endings is decoded.
  for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(decode_base64_strict(base64(all.substr(0, 250 + n))).value(), all.substr(0, 250 + n));
}

TEST(ChestFrameDecode, data_url_payload_and_the_errors_of_each_stage) {
  // One uniform colour, so neither the crop nor the resampling can change a value and the expected
  // frame is 255 throughout.
  const std::string white = solid_png(480, 270, {255, 255, 255});
  struct Case {
    std::string name;
    std::string screenshot;
    std::string error;  // empty: decodes to white
  };
  // The cases follow the stages: split at the first comma, Base64, format detection, PNG. Offsets
  // count within the payload, so a comma inserted at index 8 is reported at 8 without the prefix.
  // An empty payload is valid Base64 and fails only at format detection. The declared 65535 x
  // 65535 RGBA picture would need 17,179,344,900 bytes, about 16 GiB, so it must be refused from
  // its header.
  const std::vector<Case> cases = {
      {"data URL", data_url(white), ""},
      {"no comma: the text is taken whole", base64(white), ""},
      {"two commas: everything after the first is the payload", "data:image/png;base64," + base64(white).insert(8, ","),
       "OBS screenshot was not valid base64: invalid byte 0x2C at offset 8"},
      {"unpadded Base64", "data:image/png;base64,QQ", "OBS screenshot was not valid base64: the padding is missing"},
      {"JPEG", "data:image/jpeg;base64," + base64(std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)),
       "OBS screenshot could not be decoded: the image is JPEG, only PNG is accepted"},
      {"not a picture", "data:image/png;base64," + base64("hello world"),
       "OBS screenshot could not be decoded: the image format could not be determined"},
      {"empty payload", "data:image/png;base64,", "OBS screenshot could not be decoded: the image format could not be determined"},
      {"hostile header is refused before allocation", data_url(declared_png(65535, 65535)),
       "OBS screenshot could not be decoded: the image (65535 x 65535) is larger than 512 MiB"},
  };
  for (const auto& c : cases) {
    auto frame = decode_chest_frame(c.screenshot, kRecommended);
    if (c.error.empty()) {
      ASSERT_TRUE(frame) << c.name << ": " << frame.error().message;
      EXPECT_EQ(*frame, Frame(kChestFrameBytes, 255)) << c.name;
    } else {
      ASSERT_FALSE(frame) << c.name;
      EXPECT_EQ(frame.error().message, c.error) << c.name;
    }
  }
}

TEST(ChestFrameDecode, damaged_png_data_is_an_error_value) {
  const std::string good = solid_png(32, 18, {10, 20, 30});
  // The signature takes bytes 0 to 7 and the header chunk bytes 8 to 32, with its CRC from byte
  // 29. Keeping 40 bytes therefore cuts inside the next chunk's framing, and flipping bits in byte
  // 29 spoils the CRC alone. The closing chunk is 12 bytes long, so dropping 20 also takes 8 from
  // the chunk before it.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"cut after the header", good.substr(0, 40)},
      {"cut in the image data", good.substr(0, good.size() - 20)},
      {"signature only", good.substr(0, 8)},
      {"header CRC broken", [&] { auto b = good; b[29] ^= 0x55; return b; }()},
      {"zero width", declared_png(0, 10)},
      {"no image data behind a plausible header", declared_png(16, 16)},
  };
  for (const auto& [name, bytes] : damaged) {
    auto image = decode_png_luma(bytes);
    ASSERT_FALSE(image) << name;
    // With position 0, rfind can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(image.error().message.rfind("PNG: ", 0), 0u) << name << ": " << image.error().message;
  }
  // The bound is on the pixels: a picture just inside a tight limit decodes, one byte over does not.
  const std::string small = solid_png(16, 8, {1, 2, 3, 4});
  // The limit is inclusive and counts all four RGBA channels, not the single luma byte kept per
  // pixel: 16 * 8 * 4 = 512 passes, 511 does not.
  EXPECT_TRUE(decode_png_luma(small, 16 * 8 * 4));
  EXPECT_FALSE(decode_png_luma(small, 16 * 8 * 4 - 1));
}

TEST(ChestFrameDecode, luma_of_colour_grey_and_alpha_pictures) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> pixel;
    std::uint8_t luma;
  };
  // The weights are 0.2126, 0.7152 and 0.0722. They add up to 1, so white stays 255. The mixed
  // case separates rounding from truncation, as 117.65 must give 118. Alpha is dropped and not
  // blended, otherwise the transparent white pixel would darken.
  const std::vector<Case> cases = {
      {"white", {255, 255, 255}, 255},
      {"black", {0, 0, 0}, 0},
      {"red", {255, 0, 0}, 54},     // 54.213
      {"green", {0, 255, 0}, 182},  // 182.376
      {"blue", {0, 0, 255}, 18},    // 18.411
      {"mixed", {200, 100, 50}, 118},  // 42.52 + 71.52 + 3.61 = 117.65
      {"grey keeps its value", {77}, 77},
      {"grey with alpha ignores alpha", {200, 0}, 200},
      {"transparent white stays white", {255, 255, 255, 0}, 255},
  };
  for (const auto& c : cases) {
    auto image = decode_png_luma(solid_png(8, 4, c.pixel));
    ASSERT_TRUE(image) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->width, 8u);
    EXPECT_EQ(image->height, 4u);
    EXPECT_EQ(image->pixels, Frame(32, c.luma)) << c.name;
  }
}

TEST(ChestFrameCrop, watch_area_arithmetic) {
  struct Case {
    std::string name;
    model::Region region;
    std::size_t width, height;
    CropBox box;
  };
  // Comparisons with NaN are false, so a clamp built on them can let it through; the case below
  // fixes the result at 0 for x and y and 0.02 for width and height.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Origins are cut down to whole pixels and sizes are rounded: 0.24 * 270 = 64.8 gives row 64,
  // but 0.48 * 270 = 129.6 gives 130 rows. The position is limited first and the size then cut to
  // what remains: x 0.98 starts at column 470 (470.4) and its 0.02 gives 10 columns, ending
  // exactly at 480.
  const std::vector<Case> cases = {
      {"recommended area on 480 x 270", kRecommended, 480, 270, {163, 64, 192, 130}},
      {"whole picture", kWhole, 480, 270, {0, 0, 480, 270}},
      {"x 1.0 reads as x 0.98 with width 0.02", {1.0f, 0.0f, 0.5f, 0.5f}, 480, 270, {470, 0, 10, 135}},
      {"w 0 reads as 0.02: round(9.6) columns", {0.1f, 0.1f, 0.0f, 0.0f}, 480, 270, {48, 27, 10, 5}},
      {"negative and oversized values are clamped", {-3.0f, -1.0f, 9.0f, 9.0f}, 480, 270, {0, 0, 480, 270}},
      {"width beyond the right edge is cut", {0.9f, 0.5f, 0.5f, 0.9f}, 100, 100, {90, 50, 10, 50}},
      {"not a number reads as the lowest value", {nan, nan, nan, nan}, 480, 270, {0, 0, 10, 5}},
      {"a tiny picture still gives one pixel", {0.5f, 0.5f, 0.02f, 0.02f}, 1, 1, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(chest_crop_box(c.region, c.width, c.height), c.box) << c.name;
}

TEST(ChestFrameScale, an_exact_64_by_36_area_is_copied_unchanged) {
  LumaImage image{640, 360, Frame(640 * 360)};
  // Neighbours in a row differ by 7 and neighbours in a column by 213 (modulo 251), so a box off
  // by one pixel either way cannot pass unnoticed.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
  CropBox box = chest_crop_box({0.1f, 0.2f, 0.1f, 0.1f}, 640, 360);
  ASSERT_EQ(box, (CropBox{64, 72, 64, 36}));
  Frame frame = scale_to_chest_frame(image, box);
  for (std::size_t r = 0; r < 36; ++r)
    for (std::size_t c = 0; c < 64; ++c)
      ASSERT_EQ(frame[r * 64 + c], image.pixels[(72 + r) * 640 + 64 + c]) << r << "," << c;
  // A box without columns gives a black frame of full size instead of a division by zero.
  EXPECT_EQ(scale_to_chest_frame(image, CropBox{0, 0, 0, 10}), Frame(kChestFrameBytes, 0));
}

TEST(ChestFrameScale, triangle_filter_golden_values_on_gradients) {
  // Down by two: a 128-wide gradient of 2 per column; inner columns are 4t + 1, the edges renormalise.
  LumaImage down{128, 72, Frame(128 * 72)};
  for (std::size_t r = 0; r < 72; ++r)
    for (std::size_t c = 0; c < 128; ++c) down.pixels[r * 128 + c] = static_cast<std::uint8_t>(2 * c);
  // When halving, the triangle reaches two source pixels to each side. Output column t takes
  // columns 2t-1 to 2t+2 with weights .25, .75, .75, .25; column 1 gives (2*.25 + 4*.75 + 6*.75 +
  // 8*.25) / 2 = 5. At the left edge one neighbour is absent and the sum is divided by 1.75
  // instead: (0 + 1.5 + 1) / 1.75 = 1.43, so 1.
  Frame halved = scale_to_chest_frame(down, {0, 0, 128, 72});
  for (std::size_t r : {0u, 17u, 35u}) {
    EXPECT_EQ(halved[r * 64 + 0], 1);
    EXPECT_EQ(halved[r * 64 + 1], 5);
    EXPECT_EQ(halved[r * 64 + 30], 121);
    EXPECT_EQ(halved[r * 64 + 62], 249);
    EXPECT_EQ(halved[r * 64 + 63], 253);  // 442 / 1.75 = 252.57
  }
  // Up from two columns (0 and 255) to 64: flat up to the first centre, then the blend.
  LumaImage up{2, 36, Frame(2 * 36)};
  for (std::size_t r = 0; r < 36; ++r) up.pixels[r * 2 + 1] = 255;
  // Output column c has its centre at (c + 0.5) / 32 in source columns, and the two source centres
  // lie at 0.5 and 1.5. Column 16 is at 0.5156, so 1.56 % of 255 gives 4; column 31 is at 0.984
  // and gives 123.5, so 124. From column 48 on only the second source column counts.
  Frame widened = scale_to_chest_frame(up, {0, 0, 2, 36});
  const std::vector<std::pair<std::size_t, int>> golden = {{0, 0}, {15, 0}, {16, 4}, {31, 124}, {32, 131}, {47, 251}, {63, 255}};
  for (std::size_t r : {0u, 35u})
    for (auto [column, value] : golden) EXPECT_EQ(widened[r * 64 + column], value) << "column " << column;
  // Vertically: a gradient down the rows of a 64-wide picture scales by rows the same way.
  LumaImage tall{64, 72, Frame(64 * 72)};
  for (std::size_t r = 0; r < 72; ++r)
    for (std::size_t c = 0; c < 64; ++c) tall.pixels[r * 64 + c] = static_cast<std::uint8_t>(3 * r);
  // Width 64 maps to 64, so columns are copied and only the vertical pass changes values.
  Frame rows = scale_to_chest_frame(tall, {0, 0, 64, 72});
  EXPECT_EQ(rows[0 * 64 + 10], 2);     // (0*.75 + 3*.75 + 6*.25) / 1.75 = 2.14
  EXPECT_EQ(rows[1 * 64 + 10], 8);     // 3 * 2.5 = 7.5 rounds away from zero
  EXPECT_EQ(rows[35 * 64 + 10], 211);     // (207*.25 + 210*.75 + 213*.75) / 1.75 = 210.86
}

TEST(ChestFrameDecode, whole_road_from_a_png_screenshot) {
  // Black picture with a white square exactly where the recommended area lies: the frame is all white.
  std::vector<std::uint8_t> pixels(480 * 270 * 3, 0);
  for (std::size_t r = 64; r < 64 + 130; ++r)
    for (std::size_t c = 163; c < 163 + 192; ++c)
      for (int k = 0; k < 3; ++k) pixels[(r * 480 + c) * 3 + k] = 255;
  auto shot = data_url(png_bytes(480, 270, 3, pixels));
  // This also shows that the filter takes no pixel from outside the box: the black border next to
  // it would darken the outermost rows and columns.
  EXPECT_EQ(decode_chest_frame(shot, kRecommended).value(), Frame(kChestFrameBytes, 255));
  // The whole picture: the square is in the middle, black around it.
  auto whole = decode_chest_frame(shot, kWhole).value();
  EXPECT_EQ(whole[0], 0);
  // One output pixel covers 7.5 source pixels each way, so row 18, column 32 is centred near
  // source row 139, column 244, well inside the square.
  EXPECT_EQ(whole[18 * 64 + 32], 255);
  EXPECT_EQ(decode_chest_frame(data_url(solid_png(480, 270, {0, 0, 0})), kRecommended).value(), Frame(kChestFrameBytes, 0));
}

}  // namespace
}  // namespace gc::games
