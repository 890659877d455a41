// The counter and hotkey commands through the dispatcher, as the dashboard calls them: arguments bound by key, the
// answers the cards read, and the soundboard's save refilling the sound shortcuts.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "common/temp_dir.hpp"
#include "fake_host.hpp"
#include "platform/hotkeys/shortcut.hpp"

namespace gc::commands {
namespace {

// Member order matters: the host takes its root from tmp and the dispatcher is built on the host,
// and destruction runs in reverse. The test framework makes a new fixture for each test, so
// counters, tables and the rebuild flag do not carry over.
class HotkeyCommands : public ::testing::Test {
 protected:
  gc::test::TempDir tmp{"gc-hotkey-commands"};
  testing::FakeHost host{tmp.path()};
  Dispatcher dispatcher{build_command_table(), host};

  // Arguments that are not valid JSON are recorded as a failure, and a default value is sent
  // instead, so the empty result is never dereferenced.
  Answer call(const std::string& name, const std::string& args) {
    auto body = json::json_from_text(args);
    EXPECT_TRUE(body) << args;
    return testing::call_and_wait(dispatcher, name, body ? *body : json::Value());
  }
  // Reads and clears the flag under its mutex, so each call tells whether a rebuild was asked for
  // since the previous one. Several requests in between still count as one.
  bool take_rebuild_request() {
    std::lock_guard lock(host.state.hotkey_rebuild_signal->mutex);
    return std::exchange(host.state.hotkey_rebuild_signal->rebuild_pending, false);
  }
  // Turns a snapshot of the table into pairs of shortcut text and target, in table order, so a
  // test can compare it with plain literals.
  template <class Target>
  std::vector<std::pair<std::string, Target>> table(const app::Locked<std::vector<automation::HotkeyEntry<Target>>>& t) {
    std::vector<std::pair<std::string, Target>> out;
    for (const auto& e : t.copy()) out.emplace_back(platform::hotkeys::shortcut_text(e.shortcut), e.target);
    return out;
  }
};

TEST_F(HotkeyCommands, counter_commands_answer_the_whole_configuration) {
  struct Case {
    std::string name, args, answer;
  };
  // The rows share one host and build on each other: 0 + 3 gives 3, 3 - 5 stops at 0 instead of
  // -2, then + 2 gives 2. Scope "All" clears only the stream count, while the exact "all" clears
  // both. The chest rows start from 0 because their counts are separate.
  const std::vector<Case> cases = {
      {"counter_bump", R"({"delta":3})", R"({"alltime":3,"stream":3})"},
      {"counter_bump", R"({"delta":-5})", R"({"alltime":0,"stream":0})"},
      {"counter_bump", R"({"delta":2})", R"({"alltime":2,"stream":2})"},
      {"counter_reset", R"({"scope":"All"})", R"({"alltime":2,"stream":0})"},
      {"counter_reset", R"({"scope":"all"})", R"({"alltime":0,"stream":0})"},
      {"chest_bump", R"({"delta":1})", R"({"alltime":1,"stream":1})"},
      {"chest_reset", R"({"scope":"stream"})", R"({"alltime":1,"stream":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    Answer a = call(c.name, c.args);
    // Stops at the first refusal, since later rows depend on the counts left by earlier ones.
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.json, c.answer);
  }
  // A fraction is refused while the arguments are bound. Only the start of the text is compared,
  // as the rest gives the detail of the conversion.
  Answer refused = call("counter_bump", R"({"delta":1.5})");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.error.starts_with("invalid args `delta` for command `counter_bump`: ")) << refused.error;
}

TEST_F(HotkeyCommands, hotkey_setters_fill_their_tables_and_refuse_a_bad_text_by_name) {
  using Deltas = std::vector<std::pair<std::string, std::int64_t>>;
  using Names = std::vector<std::pair<std::string, std::string>>;
  // A null key leaves no entry, so only plus appears in the table, with target 1. The chest call
  // below omits plus altogether to the same effect, and its minus gets target -1.
  ASSERT_TRUE(call("set_counter_hotkey", R"({"plus":"Control+Shift+F9","minus":null})").ok);
  ASSERT_TRUE(call("set_chest_hotkey", R"({"minus":"Alt+KeyC"})").ok);
  // The shortcut for skiptts is only spaces, which counts as none: two entries result, not three.
  ASSERT_TRUE(call("set_action_hotkeys", R"({"mute":"Control+KeyM","skiptts":"  ","clip":"Alt+F10"})").ok);
  EXPECT_TRUE(take_rebuild_request());
  EXPECT_EQ(table(host.state.hotkey_tables.counter), (Deltas{{"Control+Shift+F9", 1}}));
  EXPECT_EQ(table(host.state.hotkey_tables.chest), (Deltas{{"Alt+KeyC", -1}}));
  EXPECT_EQ(table(host.state.hotkey_tables.action), (Names{{"Control+KeyM", "mute"}, {"Alt+F10", "clip"}}));

  // The mute shortcut is valid but the replay one is not, and the call changes nothing at all:
  // clip, which this call does not mention, is still in the table afterwards.
  Answer bad = call("set_action_hotkeys", R"({"mute":"Control+KeyM","replay":"Control+Wheel"})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "bad shortcut 'Control+Wheel': unknown key \"Wheel\"");
  EXPECT_EQ(table(host.state.hotkey_tables.action), (Names{{"Control+KeyM", "mute"}, {"Alt+F10", "clip"}}));
  // The flag was cleared above, so a request found here could only come from the refused call.
  EXPECT_FALSE(take_rebuild_request());

  ASSERT_TRUE(call("set_action_hotkeys", R"({"mute":null,"replay":null,"clip":null,"panic":null,"marker":null,)"
                                         R"("skiptts":null})").ok);
  EXPECT_EQ(table(host.state.hotkey_tables.action), Names{});
  // Emptying the table must ask for a rebuild too, or the old shortcuts would stay bound.
  EXPECT_TRUE(take_rebuild_request());
}

TEST_F(HotkeyCommands, saving_the_soundboard_rebinds_the_sound_shortcuts_and_a_refused_save_does_not) {
  using Names = std::vector<std::pair<std::string, std::string>>;
  // The spaces around F9 are dropped on the way into the table, and the target is the sound's id,
  // not its name.
  ASSERT_TRUE(call("set_sounds", R"({"sounds":[{"id":"s1","name":"Horn","file":"/imported/sounds/h.mp3",)"
                                 R"("hotkey":" F9 "}]})").ok);
  EXPECT_TRUE(take_rebuild_request());
  EXPECT_EQ(table(host.state.hotkey_tables.sound), (Names{{"F9", "s1"}}));

  // The shortcut F8 is well formed, so a table filled before the save was accepted would show it
  // here.
  Answer refused = call("set_sounds", R"({"sounds":[{"id":"s2","name":"X","file":"/etc/passwd","hotkey":"F8"}]})");
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(take_rebuild_request());
  EXPECT_EQ(table(host.state.hotkey_tables.sound), (Names{{"F9", "s1"}}));
}

}  // namespace
}  // namespace gc::commands
