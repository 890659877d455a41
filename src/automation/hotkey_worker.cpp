#include "automation/hotkey_worker.hpp"

#include <string>
#include <vector>

#include "app/dashboard_events.hpp"
#include "app/panic.hpp"
#include "app/supervised_thread.hpp"
#include "base/crash_log.hpp"

namespace gc::automation {

namespace hk = platform::hotkeys;

namespace {

constexpr std::string_view kSource = "hotkey-rebuild";

template <class Target>
void copy_shortcuts(const app::Locked<std::vector<automation::HotkeyEntry<Target>>>& table, std::vector<hk::Shortcut>& out) {
  table.with([&](const auto& entries) {
    for (const auto& e : entries) out.push_back(e.shortcut);
  });
}

}  // namespace

void hotkey_rebuild_worker(automation::HotkeyRebuildSignal& signal, const std::function<void()>& pass) {
  while (true) {
    {
      std::unique_lock lock(signal.mutex);
      signal.wake.wait(lock, [&] { return signal.rebuild_pending || signal.stop; });
      if (signal.stop) return;
      signal.rebuild_pending = false;
    }
    if (!app::catch_panic(pass)) append_crash_log(kSource, "native shortcut registration panicked; worker survived");
  }
}

void register_native_shortcuts(hk::GlobalShortcuts& shortcuts, AutomationState& state, RegistrationReport& report) {
  if (auto usable = shortcuts.available(); !usable) {
    if (!report.unavailable_reported) {
      report.unavailable_reported = true;
      const std::string text = "global shortcuts are unavailable: " + usable.error().message;
      append_crash_log(kSource, text);
      (void)app::emit_dashboard_event("listener", json::Value{{"kind", "status"}, {"text", text}});
    }
    return;
  }
  if (auto cleared = shortcuts.unregister_all(); !cleared)
    append_crash_log(kSource, "could not clear old shortcuts: " + cleared.error().message);

  std::vector<hk::Shortcut> all;
  copy_shortcuts(state.hotkey_tables.counter, all);
  copy_shortcuts(state.hotkey_tables.chest, all);
  copy_shortcuts(state.hotkey_tables.action, all);
  copy_shortcuts(state.hotkey_tables.sound, all);

  int failures = 0;
  for (const auto& shortcut : all) {
    if (auto registered = shortcuts.register_shortcut(shortcut); !registered) {
      ++failures;
      append_crash_log(kSource, "could not register shortcut: " + registered.error().message);
    }
  }
  if (failures > 0)
    append_crash_log(kSource,
                     std::to_string(failures) + " shortcut registration(s) failed; other bindings remain active");
}

Result<std::thread> spawn_hotkey_worker(std::shared_ptr<AutomationState> state,
                                        std::shared_ptr<hk::GlobalShortcuts> shortcuts) {
  return app::spawn_supervised("glowcast-hotkeys", [state, shortcuts] {
    RegistrationReport report;
    hotkey_rebuild_worker(*state->hotkey_rebuild_signal,
                          [&] { register_native_shortcuts(*shortcuts, *state, report); });
  });
}

}  // namespace gc::automation
