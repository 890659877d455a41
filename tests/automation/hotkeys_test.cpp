// Filling the action and sound tables: what binds, what is left unbound, and what a bad text leaves in force.
#include "automation/hotkeys.hpp"

#include <gtest/gtest.h>

#include "alerts/alerts_test_support.hpp"
#include "automation_test_support.hpp"
#include "model/sound.hpp"

namespace gc::automation {
namespace {

using testing::as_texts;
using Table = std::vector<std::pair<std::string, std::string>>;

TEST(ActionHotkeys, binds_each_present_text_to_its_action_in_order_and_skips_the_rest) {
  testing::StateFixture f;
  ActionHotkeyTexts texts;
  texts.mute = "Control+KeyM";
  texts.replay = "   ";
  texts.panic = "Control+Shift+KeyP";
  // The same combination for two actions gives two entries; a press runs the first.
  texts.marker = "ctrl+m";
  texts.skiptts = "Alt+KeyS";
  ASSERT_TRUE(set_action_hotkeys(*f.state, texts));
  EXPECT_TRUE(f.take_rebuild_request());
  EXPECT_EQ(as_texts(f.state->hotkey_tables.action), (Table{{"Control+KeyM", "mute"},
                                                            {"Control+Shift+KeyP", "panic"},
                                                            {"Control+KeyM", "marker"},
                                                            {"Alt+KeyS", "skiptts"}}));

  ASSERT_TRUE(set_action_hotkeys(*f.state, {}));
  EXPECT_TRUE(f.take_rebuild_request());
  EXPECT_EQ(as_texts(f.state->hotkey_tables.action), Table{});
}

TEST(ActionHotkeys, a_bad_text_answers_its_error_and_leaves_the_table_and_registrations_alone) {
  testing::StateFixture f;
  ActionHotkeyTexts before;
  before.clip = "Alt+KeyC";
  ASSERT_TRUE(set_action_hotkeys(*f.state, before));
  ASSERT_TRUE(f.take_rebuild_request());

  ActionHotkeyTexts texts;
  texts.mute = "Control+KeyM";
  texts.replay = "Control+";
  texts.clip = "Alt+KeyC";
  auto set = set_action_hotkeys(*f.state, texts);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message,
            "bad shortcut 'Control+': a part is empty (two \"+\" in a row, or one at either end)");
  EXPECT_EQ(as_texts(f.state->hotkey_tables.action), (Table{{"Alt+KeyC", "clip"}}));
  EXPECT_FALSE(f.take_rebuild_request());
}

TEST(SoundHotkeys, each_sound_with_a_readable_hotkey_is_bound_in_file_order) {
  testing::StateFixture f;
  auto sound = [](std::string id, std::string hotkey) {
    return model::Sound{id, "Name " + id, "/imported/sounds/" + id + ".mp3", 80, "", hotkey};
  };
  ASSERT_TRUE(model::set_sounds(f.state->data_root, {sound("s1", "  F9  "), sound("s2", "F99"), sound("s3", ""),
                                                     sound("s4", "Control+KeyH"), sound("s5", "F9")}));
  ASSERT_TRUE(set_action_hotkeys(*f.state, {.mute = "F1"}));
  ASSERT_TRUE(f.take_rebuild_request());

  rebuild_sound_hotkeys(*f.state);
  EXPECT_TRUE(f.take_rebuild_request());
  EXPECT_EQ(as_texts(f.state->hotkey_tables.sound), (Table{{"F9", "s1"}, {"Control+KeyH", "s4"}, {"F9", "s5"}}));
  // The other tables are not touched.
  EXPECT_EQ(as_texts(f.state->hotkey_tables.action), (Table{{"F1", "mute"}}));

  // Without a soundboard the table empties, and a pass still follows.
  std::filesystem::remove(f.state->data_root / "imported" / "sounds.json");
  std::filesystem::remove(f.state->data_root / "imported" / "sounds.bak");
  rebuild_sound_hotkeys(*f.state);
  EXPECT_TRUE(f.take_rebuild_request());
  EXPECT_EQ(as_texts(f.state->hotkey_tables.sound), Table{});
}

}  // namespace
}  // namespace gc::automation
