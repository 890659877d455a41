#pragma once
// URL-safe Base64 without padding, for the sign-in's verifier, challenge and state.

#include <span>
#include <string>
#include <string_view>

namespace gc::chat {

[[nodiscard]] std::string base64url_no_padding(std::span<const unsigned char> bytes);

}  // namespace gc::chat
