#pragma once
// The key table behind parse_shortcut: a key of a parsed shortcut is its index here.

#include <cstdint>
#include <span>
#include <string_view>

namespace gc::platform::hotkeys {

struct KeyName {
  std::string_view code;     // UI Events `code` name
  std::uint32_t keysym;      // X11
  std::string_view aliases;  // other names, separated by spaces
};

[[nodiscard]] std::span<const KeyName> key_table();

}  // namespace gc::platform::hotkeys
