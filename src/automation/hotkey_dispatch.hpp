#pragma once
// What a pressed global shortcut does. The desktop's press handler only starts a thread
// (`glowcast-hotkey-action`, one per press, never waited for); that thread looks the shortcut up in the four
// tables, first match wins in the order counter, chest, sound, action, and carries out the target:
//   counter / chest entry  the counter step (games/counters.hpp), then the `counter` / `chest-counter` event
//   sound entry            the sound frame of that soundboard entry (nothing when it was deleted since)
//   "mute"                 alerts muted flipped (compare-exchange): {"mute":M,"t":"control"}, event control {mute}
//   "panic"                panic flipped, alerts muted set to it: {"mute":P,...} then {"panic":P,"t":"control"},
//                          the OBS scene switch on a thread of its own, event control {mute, panic}
//   "clip"                 the replay-clip saver started
//   "replay"               the last fired alert sent again (nothing before the first)
//   "marker"               a stream marker "Hotkey marker", event listener {kind "marker", marker}
//   "skiptts"              {"skipTts":true,"t":"control"}, event listener {kind "status", "TTS read-out skipped"}
// A press that fails in any way leaves one crash-log line (source `hotkey-action`) and never affects the next.

#include <functional>
#include <memory>
#include <string>

#include "app/supervised_thread.hpp"
#include "automation/automation_state.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "model/obs_config.hpp"
#include "obs/obs_session.hpp"
#include "platform/hotkeys/shortcut.hpp"
#include "server/frame_sink.hpp"

namespace gc::automation {

inline constexpr std::string_view kHotkeyActionPanicked = "hotkey action panicked; the stream path stayed alive";
inline constexpr std::string_view kHotkeyMarkerLabel = "Hotkey marker";

// What a press reaches in the running program. Start-up fills it from the shell (hotkey_startup.hpp); tests fill
// it with their own.
struct HotkeyRuntime {
  // The registered state; null before start-up has registered it (a press then does nothing).
  std::function<std::shared_ptr<AutomationState>()> state;
  // Starts the replay-clip saver; an error when it could not be started.
  std::function<Result<void>()> save_replay_clip;
  // Records a stream marker with this label and answers it ({at, label, twitch_sec}).
  std::function<json::Value(AutomationState&, const std::string& label)> add_marker;
  // Starts the OBS scene switch of a panic press (spawn_panic_scene_switch); an error when it could not start.
  std::function<Result<void>(const std::shared_ptr<AutomationState>&, bool panic_on)> switch_panic_scene;
  std::function<Result<void>(std::string name, std::function<void()> body)> start_thread = app::spawn_detached;
  // Where the presses' overlay frames go.
  server::FrameSink* frames = &server::process_frame_sink();
};

// The desktop's press handler: a release does nothing; a press starts `glowcast-hotkey-action`. A thread that
// cannot be started: crash log "could not start worker: {}" (the press is lost).
void on_global_shortcut(const HotkeyRuntime& runtime, const platform::hotkeys::Shortcut& shortcut,
                        platform::hotkeys::ShortcutState state);

// The body of `glowcast-hotkey-action`: run_hotkey_action, with whatever escapes it recorded.
void hotkey_action_worker(const HotkeyRuntime& runtime, const platform::hotkeys::Shortcut& shortcut);

// The dispatcher itself, on the calling thread.
void run_hotkey_action(const HotkeyRuntime& runtime, const platform::hotkeys::Shortcut& shortcut);

// The panic press's OBS side, on a detached thread of its own: the privacy scene when `panic_on`, else the main
// scene (a blank name: OBS is left alone), through the shared session (opened on demand, with the client's
// connect and reply time-outs, so a hung OBS ends the thread in an error and never holds a later press). When
// presses come faster than OBS answers, only the latest press's scene is sent.
[[nodiscard]] Result<void> spawn_panic_scene_switch(const std::shared_ptr<AutomationState>& state, bool panic_on);
// The thread's body, for any shared session and settings (tests). `still_latest` says whether a later press has
// asked since; it is asked once the session is held.
void obs_scene_hotkey_thread(const obs::SharedObs& obs, bool panic_on, const std::function<bool()>& still_latest);

}  // namespace gc::automation
