#pragma once
// ASCII-only case folding: OBS's texts and file keys are compared this way, other characters stay as they are.

#include <string>
#include <string_view>

namespace gc::obs {

[[nodiscard]] inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

[[nodiscard]] inline bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

}  // namespace gc::obs
