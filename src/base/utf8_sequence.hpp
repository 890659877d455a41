#pragma once
// The well-formedness rule for one UTF-8 sequence (no overlong forms, no surrogates, nothing above U+10FFFF), shared
// by the JSON reader, which refuses ill-formed text, and the JSON writer, which replaces it.

#include <algorithm>
#include <cstddef>
#include <string>

namespace gc::utf8 {

struct Sequence {
  std::size_t length;  // well-formed: the sequence's bytes; ill-formed: the bytes up to and including the first bad one
  bool valid;
};

// The sequence that starts at `p` (p < end). An ill-formed one never reaches past `end`.
[[nodiscard]] inline Sequence sequence_at(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) return {1, true};
  std::size_t more;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  const auto available = static_cast<std::size_t>(end - p);
  for (std::size_t k = 1; k <= more; ++k) {
    if (k >= available || p[k] < (k == 1 ? lo : 0x80) || p[k] > (k == 1 ? hi : 0xBF))
      return {std::min(k + 1, available), false};
  }
  return {more + 1, true};
}

// Appends the UTF-8 form of a code point (the caller gives a scalar value).
inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace gc::utf8
