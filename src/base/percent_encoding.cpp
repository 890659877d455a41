/*
 * Turns bytes into percent-encoded text and back, for URL parts and form values. Both encoders run
 * one loop and differ in the bytes they keep and in what a space becomes. The decoders share a
 * second loop, whose arguments choose what a plus means and whether a malformed escape ends the
 * work.
 */
#include "base/percent_encoding.hpp"

#include "base/unicode.hpp"

namespace gc {

namespace {

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps the bytes `keep` accepts, writes a space as "+" when `plus_for_space`, and every other byte as "%XX".
template <class Keep>
std::string encode(std::string_view text, Keep keep, bool plus_for_space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && plus_for_space) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

// Decodes into `out`; false at the first "%" without two hexadecimal digits when `strict`.
bool decode(std::string_view text, PlusSign plus, bool strict, std::string& out) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 < 2 fails and the escape
      // counts as malformed.
      const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      if (strict) return false;
    }
    // Only a literal plus gets here; one decoded from "%2B" was pushed above and stays a plus in
    // either mode.
    out.push_back(c == '+' && plus == PlusSign::space ? ' ' : c);
  }
  return true;
}

}  // namespace

std::string percent_encode(std::string_view bytes) {
  return encode(bytes, [](unsigned char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }, false);
}

std::string form_encode_component(std::string_view text) {
  return encode(text, [](unsigned char c) { return is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; }, true);
}

std::string percent_decode(std::string_view text, PlusSign plus) {
  std::string out;
  decode(text, plus, false, out);
  return out;
}

bool percent_decode_strict(std::string_view text, std::string& out, PlusSign plus) {
  // decode() appends, so old content has to go first.
  out.clear();
  return decode(text, plus, true, out);
}

std::string form_decode_component(std::string_view text) {
  // The UTF-8 check must follow the whole decoding, since one character can be spread over several
  // escapes.
  return unicode::to_valid_utf8(percent_decode(text, PlusSign::space));
}

}  // namespace gc
