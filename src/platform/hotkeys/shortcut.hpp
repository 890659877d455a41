#pragma once
// Global shortcuts as texts and as parsed values.
//
// A shortcut text is modifier names and one key name joined by "+", modifiers first: "Control+Shift+KeyM",
// "Alt+F9". Key names are the `code` values of the UI Events keyboard standard that the dashboard records (KeyM,
// Digit1, F9, Numpad0, ArrowUp, Space, Backquote...) and a few other common names (M, 1, NUM0, ESC, PRINTSCREEN,
// MEDIAPLAYPAUSE, AUDIOVOLUMEUP...). Names are read without regard to case and white space around each part.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::platform::hotkeys {

enum Modifier : std::uint8_t {
  kControl = 1,
  kShift = 2,
  kAlt = 4,
  kSuper = 8,
};

// A set of modifiers and one key (an index into the key table). Two shortcuts are the same combination exactly
// when both are equal.
struct Shortcut {
  std::uint8_t modifiers = 0;
  std::uint16_t key = 0;
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { pressed, released };

// The text's shortcut, or why it is not one: "a part is empty (two \"+\" in a row, or one at either end)",
// "modifiers must come before the key", "more than one key (\"KeyA\" and \"KeyB\")", "unknown key \"F99\"",
// "no key after the modifiers".
[[nodiscard]] Result<Shortcut> parse_shortcut(std::string_view text);

// The dashboard's form of a shortcut: modifiers in the order Control, Shift, Alt, Super, then the key's code name.
[[nodiscard]] std::string shortcut_text(const Shortcut& shortcut);

// The key's UI Events code name ("KeyM", "F9"); empty for an index outside the table.
[[nodiscard]] std::string_view key_code_name(std::uint16_t key);

// The X11 keysym of the key; 0 for an index outside the table.
[[nodiscard]] std::uint32_t key_keysym(std::uint16_t key);

}  // namespace gc::platform::hotkeys
