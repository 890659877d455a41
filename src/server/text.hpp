#pragma once
// Text helpers for bytes that arrive from sockets and producers: scalar values, decimal numbers. Lossy UTF-8
// (`unicode::to_valid_utf8`), white space and case live in base (unicode.hpp, ascii_case.hpp).

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.hpp"

namespace gc::server {

using unicode::is_valid_utf8;

// Decodes one scalar value at text[pos]; returns its byte length, or 0 when the bytes there are not valid UTF-8.
[[nodiscard]] std::size_t decode_utf8_at(std::string_view text, std::size_t pos, char32_t& out);

void append_utf8(std::string& out, char32_t c);

// Byte offset just past the first n scalar values (the whole text when it has fewer). Invalid bytes count one each.
[[nodiscard]] std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n);

// Reads an unsigned decimal as the standard library's strict parse does: an optional leading "+", then one or more
// ASCII digits and nothing else; false when empty, other characters or overflow.
[[nodiscard]] bool parse_unsigned_decimal(std::string_view text, unsigned long long& out);

namespace detail {
inline void append_piece(std::string& out, std::string_view piece) { out.append(piece); }
template <std::integral T>
  requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void append_piece(std::string& out, T value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}
}  // namespace detail

// Joins texts and integers into one string (the compiler here has no std::format).
template <class... Pieces>
[[nodiscard]] std::string concat(const Pieces&... pieces) {
  std::string out;
  (detail::append_piece(out, pieces), ...);
  return out;
}

}  // namespace gc::server
