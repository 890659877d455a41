// The hotkey setters of the two tallies: each replaces its own table, and a text that does not parse changes nothing.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation_state.hpp"
#include "automation/hotkeys.hpp"
#include "common/piece_state.hpp"
#include "common/temp_dir.hpp"
#include "platform/hotkeys/shortcut.hpp"

namespace gc::automation {
namespace {

struct StateFixture {
  test::TempDir root{"gc-counter-keys"};
  gc::testing::PieceState<AutomationState> state{
      app::AppPaths{root.path(), root / "tts/server.py", root / "chat/tiktok_helper.py"}, root / "voices"};

  bool take_rebuild_request() {
    std::lock_guard lock(state.hotkey_rebuild_signal->mutex);
    return std::exchange(state.hotkey_rebuild_signal->rebuild_pending, false);
  }
  std::vector<std::pair<std::string, std::int64_t>> table(bool chest) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& e : (chest ? state.hotkey_tables.chest : state.hotkey_tables.counter).copy())
      out.emplace_back(platform::hotkeys::shortcut_text(e.shortcut), e.target);
    return out;
  }
};

TEST(CounterHotkeys, each_setter_replaces_its_own_table_and_asks_for_a_registration_pass) {
  using Table = std::vector<std::pair<std::string, std::int64_t>>;
  StateFixture f;
  ASSERT_TRUE(set_counter_hotkey(f.state, "Control+Shift+F9", "Control+Shift+F10"));
  EXPECT_TRUE(f.take_rebuild_request());
  EXPECT_EQ(f.table(false), (Table{{"Control+Shift+F9", 1}, {"Control+Shift+F10", -1}}));
  EXPECT_EQ(f.table(true), Table{});

  // The same text both ways gives two entries; the press takes the first, +1.
  ASSERT_TRUE(set_chest_hotkey(f.state, "Alt+KeyC", "alt+c"));
  EXPECT_TRUE(f.take_rebuild_request());
  EXPECT_EQ(f.table(true), (Table{{"Alt+KeyC", 1}, {"Alt+KeyC", -1}}));

  // Blank and absent texts leave that direction unbound.
  ASSERT_TRUE(set_chest_hotkey(f.state, "   ", std::nullopt));
  EXPECT_TRUE(f.take_rebuild_request());
  EXPECT_EQ(f.table(true), Table{});
  EXPECT_EQ(f.table(false), (Table{{"Control+Shift+F9", 1}, {"Control+Shift+F10", -1}}));
}

TEST(CounterHotkeys, a_text_that_does_not_parse_keeps_the_table_in_force_and_asks_for_nothing) {
  using Table = std::vector<std::pair<std::string, std::int64_t>>;
  StateFixture f;
  ASSERT_TRUE(set_counter_hotkey(f.state, "F7", "F8"));
  ASSERT_TRUE(f.take_rebuild_request());
  struct Case {
    std::optional<std::string> plus, minus;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Control+KeyA", "Control+", "bad shortcut 'Control+': a part is empty (two \"+\" in a row, or one at either end)"},
      {" F99 ", "F9", "bad shortcut ' F99 ': unknown key \"F99\""},
      {std::nullopt, "KeyA+Shift", "bad shortcut 'KeyA+Shift': modifiers must come before the key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto set = set_counter_hotkey(f.state, c.plus, c.minus);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message, c.error);
    EXPECT_EQ(f.table(false), (Table{{"F7", 1}, {"F8", -1}}));
    EXPECT_FALSE(f.take_rebuild_request());
  }
}

}  // namespace
}  // namespace gc::automation
