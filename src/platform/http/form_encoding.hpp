#pragma once
// application/x-www-form-urlencoded bodies, pairs kept in the order given.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gc::http {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// One name or value: ASCII letters, digits and "*-._" stay, a space becomes "+", every other byte "%XX" (upper case).
[[nodiscard]] std::string form_encode_component(std::string_view text);

// One path segment or query value: ASCII letters, digits and "-._~" stay, every other byte (a space too) "%XX".
[[nodiscard]] std::string percent_encode_component(std::string_view text);

// "a=1&b=x+y", in the order of `fields`.
[[nodiscard]] std::string form_encode(const FormFields& fields);

}  // namespace gc::http
