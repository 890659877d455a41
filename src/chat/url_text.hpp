#pragma once
// Percent-encoding of query values and sign-in parameters, and URL-safe Base64 without padding.

#include <span>
#include <string>
#include <string_view>

namespace gc::chat {

// Every byte other than A-Z a-z 0-9 - . _ ~ becomes "%" and two uppercase hexadecimal digits.
[[nodiscard]] std::string percent_encode(std::string_view bytes);
// "+" is a space, "%" with two hexadecimal digits (either case) that byte, any other "%" stays; the result is read
// as UTF-8 with ill-formed sequences replaced.
[[nodiscard]] std::string percent_decode(std::string_view text);
[[nodiscard]] std::string base64url_no_padding(std::span<const unsigned char> bytes);

}  // namespace gc::chat
