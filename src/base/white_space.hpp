#pragma once
// Unicode white space (the White_Space property, through ICU): what "trim", "blank" and "word" mean throughout the
// program. Ill-formed bytes are never white space. The views point into the text given.

#include <cstddef>
#include <string_view>
#include <vector>

namespace gc::unicode {

[[nodiscard]] bool is_white_space(char32_t c);

// The length of the white-space character at `text[i]`, 0 when the character there is none (or ill-formed).
[[nodiscard]] std::size_t white_space_at(std::string_view text, std::size_t i);

// Without the leading and trailing white space; white space inside stays. trim_white_space (unicode.hpp) is the
// same as a string of its own.
[[nodiscard]] std::string_view trim(std::string_view text);
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);
// Empty, or white space only.
[[nodiscard]] bool is_blank(std::string_view text);

// Splits at runs of white space, dropping empty pieces. An ill-formed sequence is one non-space piece of text, as
// long as its maximal invalid subpart.
[[nodiscard]] std::vector<std::string_view> split_at_white_space(std::string_view text);

}  // namespace gc::unicode
