/*
 * Turns a shortcut press into its effect on a worker thread, so the press handler returns without
 * waiting for saves, overlay frames or OBS. The handler copies the runtime into the worker, which
 * guards the dispatcher against escaping exceptions. The dispatcher fetches the state, searches
 * the tables one by one and hands an action name on to the action runner. A panic press starts a
 * further thread for OBS, and a shared counter lets a delayed scene switch give way to a newer
 * one.
 */
#include "automation/hotkey_dispatch.hpp"

#include <atomic>
#include <optional>
#include <vector>

#include "alerts/alert_commands.hpp"
#include "alerts/frames.hpp"
#include "alerts/soundboard.hpp"
#include "app/dashboard_events.hpp"
#include "app/panic.hpp"
#include "app/profile_lock.hpp"
#include "app/supervised_thread.hpp"
#include "base/crash_log.hpp"
#include "games/counters.hpp"
#include "obs/app_obs.hpp"
#include "obs/obs_requests.hpp"
#include "server/hub.hpp"

namespace gc::automation {

namespace hk = platform::hotkeys;

namespace {

constexpr std::string_view kSource = "hotkey-action";

template <class Target>
std::optional<Target> first_match(const app::Locked<std::vector<automation::HotkeyEntry<Target>>>& table,
                                  const hk::Shortcut& pressed) {
  // The target is copied out under the table's lock, so the action itself runs with the lock
  // released.
  return table.with([&](const auto& entries) -> std::optional<Target> {
    for (const auto& e : entries)
      if (e.shortcut == pressed) return e.target;
    return std::nullopt;
  });
}

void emit(std::string_view name, const json::Value& payload) { (void)app::emit_dashboard_event(name, payload); }

// A step that could not be saved reaches the dashboard as an error; the overlays keep the last saved count.
void counter_step(const Result<json::Value>& stepped, std::string_view event) {
  if (stepped)
    emit(event, *stepped);
  else
    emit("listener", json::Value{{"kind", "error"}, {"text", stepped.error().message}});
}

void run_action(const HotkeyRuntime& runtime, const std::shared_ptr<AutomationState>& state, const std::string& name) {
  if (name == "mute") {
    const bool muted = state->alerts_muted_flag.toggle();
    alerts::send_alerts_muted(muted, *runtime.frames);
    emit("control", json::Value{{"mute", muted}});
  } else if (name == "panic") {
    const bool on = state->panic_mode_flag.toggle();
    // Mute follows panic both ways, so leaving panic also unmutes alerts that were muted before it
    // began.
    state->alerts_muted_flag.store(on);
    alerts::send_alerts_muted(on, *runtime.frames);
    alerts::publish_frame(*runtime.frames, json::Value{{"panic", on}, {"t", "control"}});
    // Stays true when no switcher is set. False stands for a switch that could not be started, not
    // for OBS refusing the scene.
    bool switching = true;
    if (runtime.switch_panic_scene) switching = static_cast<bool>(runtime.switch_panic_scene(state, on));
    if (!switching) append_crash_log(kSource, kHotkeyActionPanicked);
    emit("control", json::Value{{"mute", on}, {"panic", on}});
  } else if (name == "clip") {
    if (runtime.save_replay_clip && !runtime.save_replay_clip()) append_crash_log(kSource, kHotkeyActionPanicked);
  } else if (name == "replay") {
    (void)server::replay_last_fired_alert();
  } else if (name == "marker") {
    if (!runtime.add_marker) return;
    // The Twitch call and the save belong to one profile.
    auto profile = app::profile_lock().shared();
    emit("listener", json::Value{{"kind", "marker"}, {"marker", runtime.add_marker(*state, std::string(kHotkeyMarkerLabel))}});
  } else if (name == "skiptts") {
    alerts::publish_frame(*runtime.frames, json::Value{{"skipTts", true}, {"t", "control"}});
    emit("listener", json::Value{{"kind", "status"}, {"text", "TTS read-out skipped"}});
  }
}

bool is_blank(const std::string& text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos; }

// Number of the newest panic switch. With switches 7 and 8 in flight, the thread holding 7 reads 8
// here and leaves OBS alone.
std::atomic<std::uint64_t> latest_scene_switch{0};

}  // namespace

void on_global_shortcut(const HotkeyRuntime& runtime, const hk::Shortcut& shortcut, hk::ShortcutState state) {
  if (state == hk::ShortcutState::released) return;
  // Runtime and shortcut are captured by value because the thread can outlive this call.
  auto started = runtime.start_thread("glowcast-hotkey-action",
                                      [runtime, shortcut] { hotkey_action_worker(runtime, shortcut); });
  if (!started) append_crash_log(kSource, "could not start worker: " + started.error().message);
}

void hotkey_action_worker(const HotkeyRuntime& runtime, const hk::Shortcut& shortcut) {
  if (!app::catch_panic([&] { run_hotkey_action(runtime, shortcut); })) append_crash_log(kSource, kHotkeyActionPanicked);
}

void run_hotkey_action(const HotkeyRuntime& runtime, const hk::Shortcut& pressed) {
  // Held as a shared pointer for the whole action, so the state cannot be destroyed while it runs.
  auto state = runtime.state ? runtime.state() : nullptr;
  if (!state) return;
  auto& tables = state->hotkey_tables;
  // The branches exclude each other: a shortcut bound to both a counter and a sound steps the
  // counter and plays nothing.
  if (auto delta = first_match(tables.counter, pressed)) {
    counter_step(games::counter_bump(state->data_root, *delta, *runtime.frames), "counter");
  } else if (auto chest_delta = first_match(tables.chest, pressed)) {
    counter_step(games::chest_bump(state->data_root, *chest_delta, *runtime.frames), "chest-counter");
  } else if (auto sound = first_match(tables.sound, pressed)) {
    // A sound deleted since the table was filled is "not found": nothing to play.
    (void)alerts::play_sound(state->data_root, *sound, *runtime.frames);
  } else if (auto action = first_match(tables.action, pressed)) {
    run_action(runtime, state, *action);
  }
}

Result<void> spawn_panic_scene_switch(const std::shared_ptr<AutomationState>& state, bool panic_on) {
  // Taken on the calling thread before the new one starts, so numbers follow the order of requests
  // and not the order in which the threads get to run.
  const std::uint64_t ticket = ++latest_scene_switch;
  return app::spawn_detached("gc-panic-scene", [state, panic_on, ticket] {
    obs_scene_hotkey_thread(obs::shared_obs(*state), panic_on, [ticket] { return latest_scene_switch == ticket; });
  });
}

void obs_scene_hotkey_thread(const obs::SharedObs& obs, bool panic_on, const std::function<bool()>& still_latest) {
  const model::ObsConfig config = obs.load_config();
  const std::string& scene = panic_on ? config.privacy_scene : config.main_scene;
  // Checked before the session is asked for, so a blank scene name opens no connection.
  if (is_blank(scene)) return;
  // Held until the scene request returns, so another switch through this session cannot slip
  // between the newest-press check and the send.
  auto session = obs::lock_open_session(obs);
  if (!session) return;
  // Two quick presses may reach the session in either order: the later press's scene is the one that stays.
  if (still_latest && !still_latest()) return;
  (void)obs::set_current_program_scene(*obs.slot.client, scene);
}

}  // namespace gc::automation
