#pragma once
// Automation's piece of the application state: the hotkey tables and their worker's wake-up, raw input, and what a
// hotkey or a rule reaches (the alert switches, the OBS session).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alerts/alerts_state.hpp"
#include "obs/obs_state.hpp"
#include "platform/hotkeys/shortcut.hpp"

namespace gc::automation {

// The hotkey worker's wake-up: a rebuild-pending and a stop boolean under one lock, with a condition variable.
struct HotkeyRebuildSignal {
  std::mutex mutex;
  std::condition_variable wake;
  bool rebuild_pending = false;
  bool stop = false;

  void request_rebuild();
  void request_stop();
};

// One global shortcut bound to a target: a counter step, an action name or a sound id.
template <class Target>
struct HotkeyEntry {
  platform::hotkeys::Shortcut shortcut;
  Target target;
};

// The four hotkey tables, each behind its own lock; nobody holds two at once. Entries keep their setter's order
// and are not deduplicated: a press takes the first match, tables in this order.
struct HotkeyTables {
  app::Locked<std::vector<HotkeyEntry<std::int64_t>>> counter;  // delta
  app::Locked<std::vector<HotkeyEntry<std::int64_t>>> chest;    // delta
  app::Locked<std::vector<HotkeyEntry<std::string>>> action;    // "mute", "replay", "clip", "panic", "marker", "skiptts"
  app::Locked<std::vector<HotkeyEntry<std::string>>> sound;     // Sound id
};

struct AutomationState : virtual alerts::AlertsState, virtual obs::ObsState {
  std::shared_ptr<HotkeyRebuildSignal> hotkey_rebuild_signal = std::make_shared<HotkeyRebuildSignal>();
  HotkeyTables hotkey_tables;

  app::Flag input_stop_flag;
  app::RunningFlag input_running_flag;
};

}  // namespace gc::automation
