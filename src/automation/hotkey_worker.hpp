#pragma once
// The hotkey worker `glowcast-hotkeys`: one thread that registers every bound shortcut with the desktop whenever a
// table changed. Requests coalesce (the pending mark is a flag, not a count): any number made before the worker
// wakes give one pass, one made during a pass gives exactly one more. A pass never changes the tables.

#include <functional>
#include <memory>
#include <thread>

#include "automation/automation_state.hpp"
#include "base/result.hpp"
#include "platform/hotkeys/global_shortcuts.hpp"

namespace gc::automation {

// The worker's loop: waits for a request, clears it, runs `pass` with the signal released; ends once `stop` is set
// (stop wins over a pending request). A pass that throws is recorded ("native shortcut registration panicked;
// worker survived", source `hotkey-rebuild`) and the worker waits for the next request.
void hotkey_rebuild_worker(automation::HotkeyRebuildSignal& signal, const std::function<void()>& pass);

// What one worker says only once across its passes.
struct RegistrationReport {
  bool unavailable_reported = false;
};

// One pass: unregister everything, then register the shortcuts of the counter, chest, action and sound tables in
// that order (each table copied out under its own lock; none held while the desktop is called). Failures go to
// the crash log (source `hotkey-rebuild`): "could not clear old shortcuts: {}", "could not register shortcut: {}",
// then "{n} shortcut registration(s) failed; other bindings remain active". When the desktop has no global
// shortcuts at all (no X display) the pass says so once, in the crash log and as a `listener` status event
// ("global shortcuts are unavailable: {reason}"), and registers nothing.
void register_native_shortcuts(platform::hotkeys::GlobalShortcuts& shortcuts, AutomationState& state,
                               RegistrationReport& report);

// Starts the worker thread. The program detaches it (it runs until the process ends); tests stop it through the
// signal and join it. Error: the thread could not be started.
[[nodiscard]] Result<std::thread> spawn_hotkey_worker(std::shared_ptr<AutomationState> state,
                                                      std::shared_ptr<platform::hotkeys::GlobalShortcuts> shortcuts);

}  // namespace gc::automation
