#pragma once
// Inputs of the targets that feed more than one piece to a parser: the pieces are separated by NUL bytes.
#include <cstddef>
#include <string_view>
#include <vector>

namespace gc::fuzz {

// Exactly `count` pieces: the last takes the rest (NULs included), missing ones are empty.
inline std::vector<std::string_view> input_parts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

}  // namespace gc::fuzz
