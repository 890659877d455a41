#include "program/startup.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "automation/session.hpp"
#include "automation/session_counter.hpp"
#include "automation/timer_queue.hpp"
#include "platform/process/child_process.hpp"

namespace gc::app {

namespace {

template <class F, class... A>
void run_if(const F& step, A&&... args) {
  if (step) step(std::forward<A>(args)...);
}

template <class F, class... A>
Result<void> try_if(const F& step, A&&... args) {
  if (!step) return {};
  return step(std::forward<A>(args)...);
}

}  // namespace

Result<void> setup_app(const StartupSteps& s) {
  if (!s.resolve_app_paths || !s.register_app_state) return fail("start-up has no data root or no state registry");

  AppPaths paths = s.resolve_app_paths();
  const std::filesystem::path voices_dir = paths.data_root / "voices";
  run_if(s.ensure_data_dirs, paths.data_root, voices_dir);
  // Before the first save: a save that keeps an undecodable file aside names it in the crash log.
  run_if(s.set_crash_log_path, paths.data_root / "imported" / "crash-log.jsonl");

  if (s.clean_retired_sounds) {
    if (auto cleaned = s.clean_retired_sounds(paths.data_root); !cleaned)
      run_if(s.print_error, "retired soundboard cleanup failed: " + cleaned.error().message);
  }
  run_if(s.write_loading_manifest, paths.data_root);
  run_if(s.install_pixelcatapult_pack, paths.data_root);

  run_if(s.install_panic_hook);

  // The presets ship beside the voice engine script.
  if (paths.tts_server_script.has_parent_path()) {
    const auto presets = paths.tts_server_script.parent_path() / "presets";
    run_if(s.copy_voice_presets, presets, voices_dir);
    run_if(s.prune_preset_voices, presets, voices_dir);
  }
  run_if(s.init_media_tools_dir, paths.data_root);

  run_if(s.print_line, "glowcast data root: " + paths.data_root.string());
  // The voice engine ships apart from the program: say where it is looked for rather than name a file that is not there.
  std::error_code ec;
  const bool engine_there = std::filesystem::is_regular_file(paths.tts_server_script, ec);
  run_if(s.print_line, "glowcast tts script: " + (engine_there ? paths.tts_server_script.string()
                                                                : "not installed (" + paths.tts_server_script.string() + ")"));

  run_if(s.count_sessions, paths.data_root);
  GC_TRY_VOID(try_if(s.start_hub, paths.data_root));
  GC_TRY_VOID(try_if(s.start_leaderboard, paths.data_root));

  std::vector<model::Rule> rules;
  if (s.load_rules) rules = s.load_rules(paths.data_root);
  run_if(s.name_unreadable_settings, paths.data_root);
  auto state = std::make_shared<AppState>(std::move(paths), voices_dir, std::move(rules));
  s.register_app_state(state);

  run_if(s.start_valorant_provider, *state);
  run_if(s.set_action_handler, *state);
  run_if(s.set_lists_provider, *state);
  run_if(s.smtc_start, *state);
  run_if(s.start_audio_meter, *state);

  GC_TRY_VOID(try_if(s.add_global_shortcut_plugin));
  run_if(s.spawn_hotkey_worker, *state);
  run_if(s.rebuild_sound_hotkeys, *state);

  GC_TRY_VOID(try_if(s.add_updater_plugin));
  GC_TRY_VOID(try_if(s.add_autostart_plugin));
  GC_TRY_VOID(try_if(s.add_notification_plugin));
  return {};
}

void on_exit(TtsState* tts, AppState* state) {
  if (tts) stop_tts_server(*tts);
  if (state) state->valorant_stop_flag.store(true);
  // A count still waiting for its save is written before the program goes.
  if (auto* session = automation::program_session_counter()) session->save();
  // Timed source changes still waiting are dropped: their thread must not outlive the program.
  automation::source_undo_timers().stop();
  // No child outlives the program, whoever started it.
  process::end_all_children();
}

}  // namespace gc::app
