#pragma once
// The set-up step: turns an empty process into the running application, once, when the shell's loop is ready.
//
// Every step is a slot, run in the order below. A slot left empty is a part of the program that is not built yet
// and is skipped; production fills the slots in startup_program.cpp, tests fill them with fakes that record the order.
// The order matters: the hub starts before AppState exists (its hooks answer only once filled), the crash log
// records panics only from the panic hook on, and the global-shortcut plug-in is added before the hotkey worker
// starts and is first asked to register shortcuts.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "commands/app_state.hpp"
#include "app/data_root.hpp"
#include "app/tts_state.hpp"
#include "base/result.hpp"

namespace gc::app {

struct StartupSteps {
  using Path = std::filesystem::path;

  // Data root and the two script paths; refreshes the packaged folders of an installed program. Ends the process
  // itself when an installed program's folders cannot be resolved.
  std::function<AppPaths()> resolve_app_paths;
  std::function<void(const Path& data_root, const Path& voices_dir)> ensure_data_dirs;
  // Its error is printed and start-up goes on.
  std::function<Result<void>(const Path& data_root)> clean_retired_sounds;
  std::function<void(const Path& data_root)> write_loading_manifest;
  std::function<void(const Path& data_root)> install_pixelcatapult_pack;
  std::function<void(const Path& crash_log)> set_crash_log_path;
  std::function<void()> install_panic_hook;
  // Voice presets: copied into the voices folder, then presets no longer shipped are pruned. Outcomes ignored.
  std::function<void(const Path& presets, const Path& voices_dir)> copy_voice_presets;
  std::function<void(const Path& presets, const Path& voices_dir)> prune_preset_voices;
  std::function<void(const Path& data_root)> init_media_tools_dir;
  std::function<void(std::string_view line)> print_line;   // standard output
  std::function<void(std::string_view line)> print_error;  // standard error
  // Long-running threads started before AppState exists. A thread that cannot be created fails start-up.
  // The running session counts from every frame, so it watches the hub before the hub takes any.
  std::function<void(const Path& data_root)> count_sessions;
  std::function<Result<void>(const Path& data_root)> start_hub;
  std::function<Result<void>(const Path& data_root)> start_leaderboard;
  // The automation rules for AppState; an empty list when the file is missing or unreadable.
  std::function<std::vector<model::Rule>(const Path& data_root)> load_rules;
  // Reads every settings file a getter answers, so each one that cannot be read is named now (standard output,
  // crash log, and the dashboard's activity feed once it calls), not when its card is first opened.
  std::function<void(const Path& data_root)> name_unreadable_settings;
  // Hands the new AppState to the shell's registry. Required.
  std::function<void(std::shared_ptr<AppState>)> register_app_state;
  std::function<void(AppState&)> start_valorant_provider;
  std::function<void(AppState&)> set_action_handler;
  std::function<void(AppState&)> set_lists_provider;
  std::function<void(AppState&)> smtc_start;         // outcome ignored
  std::function<void(AppState&)> start_audio_meter;  // outcome ignored
  std::function<Result<void>()> add_global_shortcut_plugin;
  std::function<void(AppState&)> spawn_hotkey_worker;
  std::function<void(AppState&)> rebuild_sound_hotkeys;
  std::function<Result<void>()> add_updater_plugin;
  std::function<Result<void>()> add_autostart_plugin;
  std::function<Result<void>()> add_notification_plugin;
};

// Runs the steps in order. An error (a thread that cannot start, a plug-in that cannot be added) stops start-up
// there and is returned; the caller ends the process with it.
[[nodiscard]] Result<void> setup_app(const StartupSteps& steps);

// The one reaction to the end of the event loop: the voice engine is killed and reaped, the Valorant provider is
// told to leave its loop, and every other child process still running is ended with its process group. Either
// state may be absent (nothing to do for it).
void on_exit(TtsState* tts, AppState* state);

}  // namespace gc::app
