/*
 * Builds form bodies from name and value pairs, encoding both sides; no fields give an empty
 * string.
 */
#include "platform/http/form_encoding.hpp"

#include "base/percent_encoding.hpp"

namespace gc::http {

// Without the gc:: qualifier this would call itself.
std::string form_encode_component(std::string_view text) { return gc::form_encode_component(text); }

std::string percent_encode_component(std::string_view text) { return gc::percent_encode(text); }

std::string form_encode(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // A pair adds at least "=", so only the first finds `out` empty.
    if (!out.empty()) out.push_back('&');
    out += form_encode_component(name);
    out.push_back('=');
    out += form_encode_component(value);
  }
  return out;
}

}  // namespace gc::http
