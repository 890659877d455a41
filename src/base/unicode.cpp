/*
 * Checks, repairs, trims and lower-cases UTF-8 text. Checking and repair share one sequence walk,
 * and `clean_output` repairs before it trims. Lower-casing goes to ICU only for valid text with
 * non-ASCII characters, and where ICU fails the input comes back unchanged.
 */
#include "base/unicode.hpp"

#include "base/ascii_case.hpp"
#include "base/utf8_sequence.hpp"
#include "base/white_space.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>
#include <memory>

namespace gc::unicode {

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Sequence s = utf8::sequence_in(text, pos);
    if (!s.valid) return false;
    pos += s.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const utf8::Sequence s = utf8::sequence_in(bytes, pos);
    // For E2 82 41 the subpart is 2 bytes, so one U+FFFD is written and the 41 survives as "A";
    // stepping by `length`, here 3, would lose it.
    if (s.valid)
      out.append(bytes.substr(pos, s.length));
    else
      out.append("\xEF\xBF\xBD");
    // One replacement for each maximal subpart: a byte that cannot continue the sequence starts the next look.
    pos += s.character;
  }
  return out;
}

std::string trim_white_space(std::string_view text) { return std::string(trim(text)); }

std::string clean_output(std::string_view bytes) { return trim_white_space(to_valid_utf8(bytes)); }

std::string to_lower_full(std::string_view text) {
  // The cap keeps the source length and the first buffer, 16 bytes larger, within ICU's int32_t
  // lengths.
  if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX / 4)) return std::string(text);
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(text);
  if (!is_valid_utf8(text)) return std::string(text);

  UErrorCode status = U_ZERO_ERROR;
  // The root locale ("") gives the default mapping: no Turkish, Lithuanian or other language rules.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);

  const int32_t src_len = static_cast<int32_t>(text.size());
  // Lower-casing can lengthen text: U+0130 takes 2 bytes and becomes 3. The spare bytes absorb a
  // little of this.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t needed = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                text.data(), src_len, &status);
    // On overflow ICU still returns the full length needed, so the second attempt has a buffer of
    // exactly that size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(needed), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<size_t>(needed));
    return out;
  }
  return std::string(text);
}

}  // namespace gc::unicode
