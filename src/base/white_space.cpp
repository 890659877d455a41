/*
 * Finds Unicode white space at either end of a text or between its words. ASCII is decided by a
 * byte comparison, and other characters are decoded and looked up through ICU. Trimming steps by
 * whole characters and returns views, so the text must outlive the results.
 */
#include "base/white_space.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>

namespace gc::unicode {

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

// Length of the white-space character that ends at `end`, 0 when there is none.
std::size_t space_before(std::string_view s, std::size_t end) {
  // Reads the byte before `end`, so `end` must be above 0.
  const auto c = static_cast<unsigned char>(s[end - 1]);
  if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
  int32_t prev = static_cast<int32_t>(end);
  UChar32 cp;
  // U8_PREV moves `prev` back to the character's first byte: for U+3000 (E3 80 80) ending at 5 it
  // becomes 2, giving a length of 3.
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, prev, cp);
  if (cp < 0 || !u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE)) return 0;
  return end - static_cast<std::size_t>(prev);
}

// ICU's macros are used with int32_t offsets here, so text beyond that range is not decoded.
bool fits_icu(std::string_view text) { return text.size() <= static_cast<std::size_t>(INT32_MAX); }

}  // namespace

std::size_t white_space_at(std::string_view s, std::size_t i) {
  // Read before any check, so `i` must be less than the size of `s`.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
  if (!fits_icu(s)) return 0;
  int32_t next = static_cast<int32_t>(i);
  UChar32 cp;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), next, static_cast<int32_t>(s.size()), cp);
  if (cp < 0 || !u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE)) return 0;
  return static_cast<std::size_t>(next) - i;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return is_ascii_space(static_cast<unsigned char>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_start(std::string_view text) {
  if (!fits_icu(text)) return text;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = white_space_at(text, i);
    if (n == 0) break;
    i += n;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  if (!fits_icu(text)) return text;
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t n = space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  if (!fits_icu(text)) return {text};
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  // Start of the word being read; npos means none is open.
  std::size_t start = std::string_view::npos;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);  // an ill-formed sequence steps over its maximal invalid subpart
    // An ill-formed sequence decodes to a negative value, which has to be ruled out before the
    // cast to an unsigned type.
    const bool space = c >= 0 && is_white_space(static_cast<char32_t>(c));
    if (space) {
      // In "a  b" the first space closes the word at 0 to 1, the second finds none open and adds
      // nothing, and "b" opens at 3.
      if (start != std::string_view::npos) words.push_back(text.substr(start, static_cast<std::size_t>(at) - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = static_cast<std::size_t>(at);
    }
  }
  // The last word has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace gc::unicode
