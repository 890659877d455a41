#pragma once
// Base64 (RFC 4648): the standard alphabet with "=" padding, and the URL-safe alphabet without padding.

#include <optional>
#include <string>
#include <string_view>

namespace gc {

[[nodiscard]] std::string base64_encode(std::string_view bytes);
[[nodiscard]] std::string base64url_encode_no_padding(std::string_view bytes);
// Standard alphabet, padding required; nothing for text that is not Base64 (white space is not skipped).
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

}  // namespace gc
