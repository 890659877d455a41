#include "server/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8_sequence.hpp"

namespace gc::server {

namespace {

bool ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0d); }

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

// Decodes the scalar value that ends just before `end`; returns its length or 0 when the bytes are not valid.
std::size_t decode_before(std::string_view s, std::size_t end, char32_t& out) {
  std::size_t start = end;
  for (std::size_t k = 0; k < 4 && start > 0; ++k) {
    --start;
    const auto b = static_cast<unsigned char>(s[start]);
    if ((b & 0xc0) != 0x80) break;
  }
  char32_t c = 0;
  const long n = sequence_at(s, start, c);
  if (n > 0 && start + static_cast<std::size_t>(n) == end) {
    out = c;
    return static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  if (c < 0x80) return ascii_space(static_cast<unsigned char>(c));
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim_start_unicode(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (!ascii_space(b)) break;
      ++pos;
      continue;
    }
    char32_t c = 0;
    const long n = sequence_at(text, pos, c);
    if (n <= 0 || !is_unicode_space(c)) break;
    pos += static_cast<std::size_t>(n);
  }
  return text.substr(pos);
}

std::string_view trim_end_unicode(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const auto b = static_cast<unsigned char>(text[end - 1]);
    if (b < 0x80) {
      if (!ascii_space(b)) break;
      --end;
      continue;
    }
    char32_t c = 0;
    const std::size_t n = decode_before(text, end, c);
    if (n == 0 || !is_unicode_space(c)) break;
    end -= n;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode(std::string_view text) { return trim_end_unicode(trim_start_unicode(text)); }

bool is_blank_unicode(std::string_view text) { return trim_start_unicode(text).empty(); }

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    char32_t c = 0;
    long n = sequence_at(text, pos, c);
    const bool space = n > 0 && is_unicode_space(c);
    if (n <= 0) n = -n;
    if (space) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += static_cast<std::size_t>(n);
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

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

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
  if (ascii) return ascii_lower(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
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
