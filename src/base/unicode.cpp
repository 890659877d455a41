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
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  // U8_NEXT works on int32_t lengths; walk in one pass.
  if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const utf8::Sequence s = utf8::sequence_at(p, end);
    if (s.valid)
      out.append(reinterpret_cast<const char*>(p), s.length);
    else
      out.append("\xEF\xBF\xBD");
    // An ill-formed sequence is replaced once up to its first bad byte; that byte starts the next look unless it
    // was the lead byte itself.
    p += s.valid ? s.length : std::max<std::size_t>(1, s.length - 1);
  }
  return out;
}

std::string trim_white_space(std::string_view text) { return std::string(trim(text)); }

std::string to_lower_full(std::string_view text) {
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
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t needed = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                text.data(), src_len, &status);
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
