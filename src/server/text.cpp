#include "server/text.hpp"

#include "base/utf8_sequence.hpp"

namespace gc::server {

namespace {

// Length of the valid sequence at pos, or the length of its maximal invalid subpart (at least 1) negated.
// Follows the recommended practice for U+FFFD substitution: a lead byte and the continuation bytes that could
// still begin a valid sequence are replaced as one unit.
long sequence_at(std::string_view s, std::size_t pos, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xbf;
  char32_t cp = 0;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    need = 1;
    cp = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    need = 2;
    cp = b0 & 0x0f;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return -1;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= s.size()) return -static_cast<long>(i);
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xbf;
    if (b < l || b > h) return -static_cast<long>(i);
    cp = (cp << 6) | (b & 0x3f);
  }
  out = cp;
  return static_cast<long>(need + 1);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t c = 0;
    const long n = sequence_at(bytes, pos, c);
    if (n <= 0) return false;
    pos += static_cast<std::size_t>(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t c = 0;
    const long n = sequence_at(bytes, pos, c);
    if (n > 0) {
      out.append(bytes.substr(pos, static_cast<std::size_t>(n)));
      pos += static_cast<std::size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      pos += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& out) {
  if (pos >= text.size()) return 0;
  const long n = sequence_at(text, pos, out);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void append_utf8(std::string& out, char32_t c) { utf8::append(out, c); }

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < n && pos < text.size(); ++count) {
    char32_t c = 0;
    const long len = sequence_at(text, pos, c);
    pos += static_cast<std::size_t>(len > 0 ? len : -len);
  }
  return pos;
}

bool parse_unsigned_decimal(std::string_view text, unsigned long long& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  unsigned long long v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    const unsigned d = static_cast<unsigned>(ch - '0');
    if (v > (~0ULL - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace gc::server
