#pragma once
// Unicode text helpers backed by ICU: White_Space trimming and full default lower-casing of UTF-8 text.

#include <string>
#include <string_view>

namespace gc::unicode {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8, every maximal ill-formed subpart replaced by one U+FFFD (the output of outside programs, text
// from sockets).
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);
// The same, white space trimmed: what a child program or a peer wrote, fit to show in a message.
[[nodiscard]] std::string clean_output(std::string_view bytes);

// Removes leading and trailing characters that have the Unicode White_Space property; white space inside stays.
// Ill-formed bytes are never treated as white space.
[[nodiscard]] std::string trim_white_space(std::string_view text);

// Full default lower-case mapping of the Unicode standard (one character may become several, the final-sigma
// rule applies, no language-specific rules). Ill-formed input is returned unchanged.
[[nodiscard]] std::string to_lower_full(std::string_view text);

}  // namespace gc::unicode
