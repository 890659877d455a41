#pragma once
// What the hotkey tests share: automation's state on a data root of its own, shortcuts by text, the tables as texts,
// the worker's rebuild request, and the crash-log lines a test wrote.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation_state.hpp"
#include "base/json.hpp"
#include "common/file_support.hpp"
#include "common/piece_state.hpp"
#include "common/temp_dir.hpp"
#include "platform/hotkeys/shortcut.hpp"

namespace gc::automation::testing {

inline platform::hotkeys::Shortcut sc(std::string_view text) {
  auto parsed = platform::hotkeys::parse_shortcut(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(platform::hotkeys::Shortcut{});
}

template <class Target>
std::vector<std::pair<std::string, Target>> as_texts(const app::Locked<std::vector<automation::HotkeyEntry<Target>>>& table) {
  std::vector<std::pair<std::string, Target>> out;
  for (const auto& e : table.copy()) out.emplace_back(platform::hotkeys::shortcut_text(e.shortcut), e.target);
  return out;
}

inline std::vector<std::string> as_texts(const std::vector<platform::hotkeys::Shortcut>& shortcuts) {
  std::vector<std::string> out;
  for (const auto& s : shortcuts) out.push_back(platform::hotkeys::shortcut_text(s));
  return out;
}

using AutomationTestState = gc::testing::PieceState<AutomationState>;

struct StateFixture {
  test::TempDir root{"gc-hotkeys"};
  std::shared_ptr<AutomationTestState> state = std::make_shared<AutomationTestState>(
      app::AppPaths{root.path(), root / "tts/server.py", root / "chat/tiktok_helper.py"}, root / "voices");

  // Whether a registration pass was asked for since the last call.
  bool take_rebuild_request() {
    std::lock_guard lock(state->hotkey_rebuild_signal->mutex);
    return std::exchange(state->hotkey_rebuild_signal->rebuild_pending, false);
  }
};

// The process crash log from here on: {source, msg} of each line written after construction.
class CrashLogMark {
 public:
  CrashLogMark() : from_(text().size()) {}
  std::vector<std::pair<std::string, std::string>> lines() const {
    const std::string all = text();
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& line : test::lines_of(all.substr(std::min(from_, all.size())))) {
      auto v = json::json_from_text(line);
      if (v) out.emplace_back((*v)["source"].get<std::string>(), (*v)["msg"].get<std::string>());
    }
    return out;
  }

 private:
  static std::string text() {
    std::string all = test::slurp(test::process_log_file());
    return all == "<unreadable>" ? std::string() : all;
  }
  std::size_t from_;
};

}  // namespace gc::automation::testing
