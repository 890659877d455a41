/*
 * Decodes the name as UTF-8 and tests one code point at a time, stopping at the first that is not
 * allowed.
 */
#include "platform/shell/event_name.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace gc::platform::shell {

bool valid_event_name(std::string_view name) {
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  const int32_t length = static_cast<int32_t>(name.size());
  if (static_cast<std::size_t>(length) != name.size()) return false;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // Moves i past the whole sequence, which is why the loop header has no increment.
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (u_isUAlphabetic(c)) continue;
    // The mask takes in every numeric category, so a superscript two passes as well as a decimal
    // digit.
    if (U_GET_GC_MASK(c) & U_GC_N_MASK) continue;
    return false;
  }
  return true;
}

}  // namespace gc::platform::shell
