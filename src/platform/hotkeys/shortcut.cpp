/*
 * Turns shortcut text into a modifier set and a key index, and back. parse_shortcut cuts the text
 * at each "+", tries every part as a modifier first and then as a key, and stops at the first part
 * that breaks the order. The reverse direction reads the same key table, so the index stored in a
 * Shortcut has meaning only with that table.
 */
#include "platform/hotkeys/shortcut.hpp"

#include <array>
#include <optional>

#include "platform/hotkeys/shortcut_keys.hpp"

namespace gc::platform::hotkeys {

namespace {

struct ModifierName {
  std::string_view name;
  Modifier modifier;
};

// This desktop has no Command key: the names that mean "Command on a Mac" stand for the key beside Alt.
constexpr std::array<ModifierName, 13> kModifierNames = {{
    {"CONTROL", kControl},
    {"CTRL", kControl},
    {"COMMANDORCONTROL", kControl},
    {"COMMANDORCTRL", kControl},
    {"CMDORCTRL", kControl},
    {"CMDORCONTROL", kControl},
    {"SHIFT", kShift},
    {"ALT", kAlt},
    {"OPTION", kAlt},
    {"SUPER", kSuper},
    {"META", kSuper},
    {"COMMAND", kSuper},
    {"CMD", kSuper},
}};

// The two arrays run in parallel: entry i of one names the bit at entry i of the other, so they
// must be changed together.
constexpr std::array<std::string_view, 4> kModifierOrder = {"Control", "Shift", "Alt", "Super"};
constexpr std::array<Modifier, 4> kModifierBits = {kControl, kShift, kAlt, kSuper};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only and does not depend on the locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::optional<Modifier> find_modifier(std::string_view part) {
  for (const auto& m : kModifierNames)
    if (same_name(part, m.name)) return m.modifier;
  return std::nullopt;
}

// Compares one space-separated name per round. With aliases "A B" and part "b", the first round
// compares "A" and removes two characters; the second finds no space, so substr takes the whole
// rest, "B", and matches.
bool alias_matches(std::string_view aliases, std::string_view part) {
  while (!aliases.empty()) {
    const auto space = aliases.find(' ');
    if (same_name(aliases.substr(0, space), part)) return true;
    if (space == std::string_view::npos) break;
    aliases.remove_prefix(space + 1);
  }
  return false;
}

std::optional<std::uint16_t> find_key(std::string_view part) {
  const auto keys = key_table();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (same_name(part, keys[i].code) || alias_matches(keys[i].aliases, part)) return static_cast<std::uint16_t>(i);
  return std::nullopt;
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view text) {
  Shortcut shortcut;
  std::optional<std::string_view> key_part;
  while (true) {
    const auto plus = text.find('+');
    const std::string_view part = trim(text.substr(0, plus));
    // This also catches empty text and a trailing "+": after "F9+" the remaining text is empty,
    // and the next round fails here.
    if (part.empty()) return fail("a part is empty (two \"+\" in a row, or one at either end)");
    if (auto modifier = find_modifier(part)) {
      if (key_part) return fail("modifiers must come before the key");
      // Repeating a modifier is harmless, since OR sets the same bit again. "ctrl + Shift+F9"
      // gives 1 | 2 = 3.
      shortcut.modifiers |= *modifier;
    } else {
      if (key_part) return fail("more than one key (\"" + std::string(*key_part) + "\" and \"" + std::string(part) + "\")");
      auto key = find_key(part);
      if (!key) return fail("unknown key \"" + std::string(part) + "\"");
      key_part = part;
      shortcut.key = *key;
    }
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  if (!key_part) return fail("no key after the modifiers");
  return shortcut;
}

std::string shortcut_text(const Shortcut& shortcut) {
  std::string text;
  for (std::size_t i = 0; i < kModifierOrder.size(); ++i) {
    // Modifiers 5 (1 + 4) produce "Control+Alt+" before the key name.
    if (shortcut.modifiers & kModifierBits[i]) {
      text += kModifierOrder[i];
      text += '+';
    }
  }
  text += key_code_name(shortcut.key);
  return text;
}

std::string_view key_code_name(std::uint16_t key) {
  const auto keys = key_table();
  return key < keys.size() ? keys[key].code : std::string_view{};
}

std::uint32_t key_keysym(std::uint16_t key) {
  const auto keys = key_table();
  return key < keys.size() ? keys[key].keysym : 0;
}

}  // namespace gc::platform::hotkeys
