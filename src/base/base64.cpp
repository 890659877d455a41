/*
 * Converts between bytes and base64 text, moving each group of three bytes through one 24-bit
 * value that is cut into four 6-bit digits. Both encoders share one routine and differ in alphabet
 * and padding; the decoder takes only the standard alphabet with full padding.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace gc {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts stop bytes from 0x80 up from sign-extending over their neighbours' bits.
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(v >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One byte left gives two digits, two give three; the missing low bits are zero. "M" (0x4D)
  // gives 19 and 16, so "TQ", then "==".
  std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
  if (rest == 2) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
  out.push_back(alphabet[(v >> 18) & 63]);
  out.push_back(alphabet[(v >> 12) & 63]);
  if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
  if (pad) out.append(rest == 1 ? "==" : "=");
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard, true); }

std::string base64url_encode_no_padding(std::string_view bytes) { return encode(bytes, kUrlSafe, false); }

std::optional<std::string> base64_decode(std::string_view text) {
  // Unpadded text of another length is refused; empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::array<int, 256> value{};
  // -1 marks characters outside the alphabet, because 0 is the valid digit "A".
  value.fill(-1);
  for (std::size_t i = 0; i < kStandard.size(); ++i) value[static_cast<unsigned char>(kStandard[i])] = static_cast<int>(i);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pads = 0;
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        // Padding only in the last group's last one or two places.
        if (!last || j < 2) return std::nullopt;
        ++pads;
        // Padding still shifts in six zero bits, so the real digits land in their usual places.
        // "TQ==" gives 0x4D0000, and two pads leave only the top byte, "M".
        v <<= 6;
        continue;
      }
      // A digit after padding, as in "TQ=A", is refused.
      if (pads > 0) return std::nullopt;
      const int d = value[static_cast<unsigned char>(c)];
      if (d < 0) return std::nullopt;
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    if (pads < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pads < 1) out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

}  // namespace gc
