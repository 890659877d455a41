#pragma once
// The program's one walk through UTF-8: the well-formedness rule for one sequence (no overlong forms, no surrogates,
// nothing above U+10FFFF), what a lead byte claims, and cutting text at a character boundary. The JSON reader and
// writer, the lossy text of the local server, chat and every cut of outside text to a number of characters use it.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace gc::utf8 {

struct Sequence {
  std::size_t length;  // well-formed: the sequence's bytes; ill-formed: the bytes up to and including the first bad one
  bool valid;
  // The bytes one character stands for: the sequence, or for an ill-formed one its maximal subpart (the lead byte
  // and the continuation bytes that could still begin a valid sequence, at least 1), which one U+FFFD replaces.
  std::size_t character;
};

// True for a continuation byte (10xxxxxx): no character starts there.
[[nodiscard]] constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
[[nodiscard]] constexpr bool is_continuation(char c) { return is_continuation(static_cast<unsigned char>(c)); }

// The bytes a lead byte claims for its sequence by its high bits (1 for ASCII and continuation bytes), whatever
// follows and whether or not the sequence is well-formed.
[[nodiscard]] constexpr std::size_t claimed_length(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The sequence that starts at `p` (p < end). An ill-formed one never reaches past `end`.
[[nodiscard]] inline Sequence sequence_at(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) return {1, true, 1};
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
    return {1, false, 1};
  }
  const auto available = static_cast<std::size_t>(end - p);
  for (std::size_t k = 1; k <= more; ++k) {
    if (k >= available || p[k] < (k == 1 ? lo : 0x80) || p[k] > (k == 1 ? hi : 0xBF))
      return {std::min(k + 1, available), false, k};
  }
  return {more + 1, true, more + 1};
}

// The code point of a well-formed sequence of `length` bytes at `p`.
[[nodiscard]] inline char32_t decode(const unsigned char* p, std::size_t length) {
  char32_t c = length == 1 ? p[0] : p[0] & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
  return c;
}

// The sequence at byte `pos` of `text` (pos < text.size()).
[[nodiscard]] inline Sequence sequence_in(std::string_view text, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return sequence_at(p + pos, p + text.size());
}

// The bytes of the first `count` characters (all of `text` when it has fewer); an ill-formed sequence's maximal
// subpart is one character, as it is one U+FFFD once shown.
[[nodiscard]] inline std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; seen < count && pos < text.size(); ++seen) pos += sequence_in(text, pos).character;
  return pos;
}

// The characters of `text`, counted as prefix_bytes counts them.
[[nodiscard]] inline std::size_t count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) pos += sequence_in(text, pos).character;
  return n;
}

// The largest cut at or before byte `cut` that does not fall inside a character: it steps back over continuation
// bytes (`text.size()` when `cut` is past the end).
[[nodiscard]] inline std::size_t boundary_at_or_before(std::string_view text, std::size_t cut) {
  if (cut >= text.size()) return text.size();
  while (cut > 0 && is_continuation(text[cut])) --cut;
  return cut;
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
