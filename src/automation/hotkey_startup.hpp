#pragma once
// The hotkeys on the running program: the global-shortcut plug-in kept in the shell's state registry with its
// press handler, the worker started on it, and the runtime a press reaches (the registered automation state, the OBS clip
// saver, the panic scene switch).

#include <memory>

#include "automation/hotkey_dispatch.hpp"
#include "base/result.hpp"
#include "platform/hotkeys/global_shortcuts.hpp"

namespace gc::platform::shell {
class Shell;
}

namespace gc::automation {

[[nodiscard]] HotkeyRuntime shell_hotkey_runtime(platform::shell::Shell& shell);

// Registers `shortcuts` with the shell and points its press handler at on_global_shortcut. Error: a plug-in is
// already there.
[[nodiscard]] Result<void> add_global_shortcut_plugin(platform::shell::Shell& shell,
                                                      std::shared_ptr<platform::hotkeys::GlobalShortcuts> shortcuts);

// Starts the worker on the shell's automation state and plug-in and lets it run for the life of the process. Without
// either, or when the thread cannot start, no shortcut is ever registered; start-up goes on.
void spawn_hotkey_worker(platform::shell::Shell& shell);

}  // namespace gc::automation
