/*
 * Adapts the base UTF-8 routines to this namespace and parses decimals strictly. The functions
 * keep no state, and the two that report failure leave `out` untouched when they do.
 */
#include "server/text.hpp"

#include "base/utf8_sequence.hpp"

namespace gc::server {

std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& out) {
  if (pos >= text.size()) return 0;
  const utf8::Sequence seq = utf8::sequence_in(text, pos);
  if (!seq.valid) return 0;
  out = utf8::decode(reinterpret_cast<const unsigned char*>(text.data()) + pos, seq.length);
  return seq.length;
}

void append_utf8(std::string& out, char32_t c) { utf8::append(out, c); }

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n) { return utf8::prefix_bytes(text, n); }

bool parse_unsigned_decimal(std::string_view text, unsigned long long& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  unsigned long long v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    const unsigned d = static_cast<unsigned>(ch - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently: after
    // 1844674407370955161 a final 5 still fits 64 bits, a 6 is refused.
    if (v > (~0ULL - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace gc::server
