#pragma once
// Percent-encoding of URL parts and form values, and its decoding. Encoders work on bytes (UTF-8 text is escaped
// byte by byte, hexadecimal digits in upper case); decoders give bytes, except the form decoder, which reads UTF-8.

#include <string>
#include <string_view>

namespace gc {

// What a "+" means to a decoder: itself (paths, "%XX" only) or a space (query and form values).
enum class PlusSign { kept, space };

// One path segment or query value: A-Z a-z 0-9 and "-._~" stay, every other byte (a space too) becomes "%XX".
[[nodiscard]] std::string percent_encode(std::string_view bytes);

// One application/x-www-form-urlencoded name or value: A-Z a-z 0-9 and "*-._" stay, a space becomes "+", every
// other byte "%XX".
[[nodiscard]] std::string form_encode_component(std::string_view text);

// "%" and two hexadecimal digits (either case) become that byte; any other "%" stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::kept);

// The same, but a "%" that is not followed by two hexadecimal digits ends the decoding: false, with `out` holding
// the bytes decoded before it.
[[nodiscard]] bool percent_decode_strict(std::string_view text, std::string& out, PlusSign plus = PlusSign::kept);

// A form or query value as text: "+" is a space, "%XX" decoded as percent_decode does, and the bytes read as UTF-8
// with each ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string form_decode_component(std::string_view text);

}  // namespace gc
