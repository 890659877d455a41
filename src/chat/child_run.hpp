#pragma once
// Text that a child program or the network handed over, made fit to show.

#include <string>
#include <string_view>

namespace gc::chat {

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);
// The same, white space trimmed.
[[nodiscard]] std::string clean_output(std::string_view bytes);

}  // namespace gc::chat
