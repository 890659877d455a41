// Reading shortcut texts: the forms the dashboard records, the other names people type, and each refusal.
#include "platform/hotkeys/shortcut.hpp"

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hotkeys/shortcut_keys.hpp"

namespace gc::platform::hotkeys {
namespace {

// Checks the shortcut parser by turning texts into Shortcut values, writing them back with
// shortcut_text and comparing the results and error messages exactly. The helper here serves tests
// whose texts must parse: a failure is recorded with the text, and a default Shortcut comes back
// so that the test can go on. The last test leaves the parser aside and walks the key table
// itself, looking for names that clash.
Shortcut sc(std::string_view text) {
  auto parsed = parse_shortcut(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Shortcut{});
}

TEST(Shortcut, reads_the_dashboards_texts_and_other_names_into_one_canonical_form) {
  struct Case {
    std::string text, canonical;
  };
  // A repeated modifier counts once, blanks around a part are dropped and case is ignored: "ctrl +
  // shift + f9" gives Control, Shift and F9, written as "Control+Shift+F9".
  const std::vector<Case> cases = {
      {"Control+Shift+KeyM", "Control+Shift+KeyM"},
      {"Alt+F9", "Alt+F9"},
      {"F9", "F9"},
      {"  F9  ", "F9"},
      {"Control+Shift+Alt+Super+Digit1", "Control+Shift+Alt+Super+Digit1"},
      // Modifiers come out in one order whatever order they were typed in.
      {"Shift+Control+F9", "Control+Shift+F9"},
      {"ctrl + shift + f9", "Control+Shift+F9"},
      {"CTRL+M", "Control+KeyM"},
      {"CommandOrControl+KeyK", "Control+KeyK"},
      {"CmdOrCtrl+K", "Control+KeyK"},
      {"Option+KeyO", "Alt+KeyO"},
      {"Command+KeyC", "Super+KeyC"},
      {"Meta+Space", "Super+Space"},
      {"Control+Control+KeyA", "Control+KeyA"},
      {"NUM0", "Numpad0"},
      {"Numpad9", "Numpad9"},
      {"PRINTSCREEN", "PrintScreen"},
      {"MEDIAPLAYPAUSE", "MediaPlayPause"},
      {"AUDIOVOLUMEUP", "AudioVolumeUp"},
      {"Alt+ArrowUp", "Alt+ArrowUp"},
      {"Alt+up", "Alt+ArrowUp"},
      {"Control+Backquote", "Control+Backquote"},
      {"Control+BracketLeft", "Control+BracketLeft"},
      {"Shift+Esc", "Shift+Escape"},
      {"F24", "F24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(shortcut_text(*parsed), c.canonical);
    // What it writes reads back to the same combination.
    EXPECT_EQ(sc(shortcut_text(*parsed)), *parsed);
  }
}

TEST(Shortcut, refuses_malformed_texts_and_says_which_rule_they_broke) {
  struct Case {
    std::string text, error;
  };
  // Five cases share this message: the empty text counts as one empty part, and so does the lone
  // blank in "Control+ +KeyA".
  const std::string empty_part = "a part is empty (two \"+\" in a row, or one at either end)";
  // A word that is no modifier is taken for the key, so "Control+Hyper" is refused for its key and
  // not for a bad modifier.
  const std::vector<Case> cases = {
      {"Control+", empty_part},
      {"Control++KeyA", empty_part},
      {"+KeyA", empty_part},
      {"Control+ +KeyA", empty_part},
      {"", empty_part},
      {"KeyM+Control", "modifiers must come before the key"},
      {"Control+KeyA+KeyB", "more than one key (\"KeyA\" and \"KeyB\")"},
      {"F99", "unknown key \"F99\""},
      {"Control+Hyper", "unknown key \"Hyper\""},
      {"Control+Shift", "no key after the modifiers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_shortcut(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

TEST(Shortcut, equal_only_when_modifiers_and_key_are_both_equal) {
  EXPECT_EQ(sc("Control+KeyM"), sc("ctrl+m"));
  EXPECT_NE(sc("Control+KeyM"), sc("Control+Shift+KeyM"));
  EXPECT_NE(sc("Control+KeyM"), sc("Control+KeyN"));
  // The number row and the keypad are different keys.
  EXPECT_NE(sc("Digit0"), sc("Numpad0"));
}

// Every name in the table is one key only, and every key has an X keysym to grab.
TEST(Shortcut, key_table_names_each_key_once) {
  // Codes and aliases of all keys go into this one set in upper case, since texts are read without
  // regard to case. An alias equal to any code, even its own key's, fails the insert.
  std::set<std::string> names;
  for (const auto& key : key_table()) {
    SCOPED_TRACE(std::string(key.code));
    EXPECT_NE(key.keysym, 0u);
    std::string upper;
    for (char c : key.code) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(names.insert(upper).second);
    std::string_view aliases = key.aliases;
    while (!aliases.empty()) {
      const auto space = aliases.find(' ');
      std::string alias;
      for (char c : aliases.substr(0, space)) alias += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_TRUE(names.insert(alias).second) << alias;
      // The last alias has no space after it. Without this break, npos + 1 would wrap to 0,
      // nothing would be removed and the loop would not end.
      if (space == std::string_view::npos) break;
      aliases.remove_prefix(space + 1);
    }
  }
}

}  // namespace
}  // namespace gc::platform::hotkeys
