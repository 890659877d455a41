#include "automation/hotkey_startup.hpp"

#include "automation/hotkey_worker.hpp"
#include "automation/markers.hpp"
#include "listener/twitch_auth.hpp"
#include "obs/app_obs.hpp"
#include "platform/shell/shell.hpp"

namespace gc::automation {

namespace hk = platform::hotkeys;

HotkeyRuntime shell_hotkey_runtime(platform::shell::Shell& shell) {
  HotkeyRuntime runtime;
  runtime.state = [&shell] { return shell.state<AutomationState>(); };
  runtime.save_replay_clip = [&shell] { return obs::spawn_replay_clip_saver(shell); };
  runtime.switch_panic_scene = spawn_panic_scene_switch;
  // The session's own client id wins once the sign-in is validated; the built-in id only starts the lookup.
  runtime.add_marker = [](AutomationState& state, const std::string& label) -> json::Value {
    auto marker = add_stream_marker(state.data_root, listener::kBuiltinTwitchClientId, label);
    return marker ? std::move(*marker) : json::Value(nullptr);
  };
  return runtime;
}

Result<void> add_global_shortcut_plugin(platform::shell::Shell& shell, std::shared_ptr<hk::GlobalShortcuts> shortcuts) {
  shortcuts->set_press_handler([runtime = shell_hotkey_runtime(shell)](const hk::Shortcut& s, hk::ShortcutState st) {
    on_global_shortcut(runtime, s, st);
  });
  if (!shell.manage(std::move(shortcuts))) return fail("the global-shortcut plug-in is already added");
  return {};
}

void spawn_hotkey_worker(platform::shell::Shell& shell) {
  auto state = shell.state<AutomationState>();
  auto shortcuts = shell.state<hk::GlobalShortcuts>();
  if (!state || !shortcuts) return;
  if (auto worker = spawn_hotkey_worker(std::move(state), std::move(shortcuts))) worker->detach();
}

}  // namespace gc::automation
