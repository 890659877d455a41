/*
 * Fills the start-up slots with the program's real parts. Building the steps mostly just stores
 * closures; setup_app runs them later, in its own order, which is not the order of assignment
 * here. Many outcomes are dropped on purpose, while the hub, leaderboard and global-shortcut slots
 * hand their errors back and so can stop start-up. Slots that work on AppState receive it as an
 * argument once it is registered with the shell, and several closures hold the shell by reference,
 * so it must outlive them.
 */
#include "program/startup_program.hpp"

#include <cstdio>
#include <string>

#include "alerts/hub_hooks.hpp"
#include "alerts/alert_sync.hpp"
#include "alerts/overlay_config.hpp"
#include "alerts/profiles.hpp"
#include "alerts/soundboard.hpp"
#include "automation/hotkey_startup.hpp"
#include "automation/hotkeys.hpp"
#include "automation/action_requests.hpp"
#include "automation/markers.hpp"
#include "automation/rules.hpp"
#include "automation/session.hpp"
#include "automation/session_counter.hpp"
#include "base/crash_log.hpp"
#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "bot/bot_files.hpp"
#include "bot/command_store.hpp"
#include "bot/giveaway.hpp"
#include "bot/control_state.hpp"
#include "games/game_packs.hpp"
#include "games/minigame_leaderboard.hpp"
#include "games/valorant_provider.hpp"
#include "app/dashboard_events.hpp"
#include "app/data_root.hpp"
#include "platform/shell/asset_grants.hpp"
#include "platform/shell/file_dialogs.hpp"
#include "app/panic.hpp"
#include "media/audio_meter.hpp"
#include "media/media_tools.hpp"
#include "media/media_session_watcher.hpp"
#include "media/voice_engine.hpp"
#include "media/voice_settings.hpp"
#include "media/spotify_settings.hpp"
#include "model/message_filter_settings.hpp"
#include "model/moderation.hpp"
#include "model/pack.hpp"
#include "model/power_tts.hpp"
#include "model/profiles.hpp"
#include "model/sound.hpp"
#include "model/rules.hpp"
#include "listener/twitch_auth.hpp"
#include "obs/app_obs.hpp"
#include "platform/shell/shell.hpp"

namespace gc::app {

namespace {

void print_to(std::FILE* stream, std::string_view line) {
  // Written by length, because a string_view need not end in a null character.
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  // Flushed per line, so a reader on a pipe sees it at once instead of when the buffer fills.
  std::fflush(stream);
}

}  // namespace

// The getters are called for what they report while reading; their values are thrown away. The
// automation rules are not in this list because setup_app has just loaded them through load_rules,
// which is given its own problem reporter.
void name_unreadable_settings(const std::filesystem::path& root) {
  (void)alerts::get_alert_sync(root);
  (void)model::get_moderation(root);
  (void)model::get_chatmod(root);
  (void)model::get_power_tts(root);
  (void)model::list_profiles(root);
  (void)model::get_sounds(root);
  (void)games::read_valorant_provider_settings(root);
  (void)games::valorant_provider_status(root);
  (void)media::get_readout_voice(root);
  (void)media::get_master_volume(root);
  (void)automation::get_markers(root);
  (void)automation::get_analytics(root);
  (void)bot::get_giveaway(root);
  (void)bot::get_prediction(root);
  std::error_code ec;
  // Only a file that is there: reading a missing one would seed the starter set.
  if (std::filesystem::exists(bot::commands_json_path(root), ec)) (void)bot::read_stored_commands(root);
  // The sign-ins are checked for their JSON's shape alone: nothing is unsealed and the secret store is not asked.
  (void)read_settings_value(media::spotify_settings_path(root), media::decodes_as_spotify_settings, nullptr);
  (void)read_settings_value(listener::token_file_path(root),
                            [](std::string_view text) { return listener::tokens_from_text(text).has_value(); }, nullptr);
  // A missing overlays folder sets ec at construction, so the loop ends before its first pass.
  // increment(ec) reports a failure the same way, where ++ would throw out of start-up.
  for (std::filesystem::directory_iterator it(alerts::overlays_dir(root), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path file = it->path();
    // stem drops only the last extension: "main.json" is read as "main", and "main.v2.json" as
    // "main.v2".
    if (file.extension() == ".json") (void)alerts::get_overlay_config(root, file.stem().string());
  }
}

StartupSteps program_startup_steps(platform::shell::Shell& shell, ProgramOptions options) {
  StartupSteps s;
  // main passes the paths it has already locked, so start-up works in the same folder the lock
  // covers. They are resolved here only when the caller gave none.
  s.resolve_app_paths = [paths = options.paths] { return paths ? *paths : resolve_app_paths(system_app_path_sources()); };
  s.ensure_data_dirs = [](const std::filesystem::path& root, const std::filesystem::path& voices) {
    // Before any folder is made or read: a profile switch a kill cut short is finished or undone first.
    if (auto switched = alerts::complete_profile_switch(root); !switched) print_to(stderr, switched.error().message);
    // As with the profile switch, a failure is printed and start-up goes on.
    if (auto imported = model::complete_pack_import(root); !imported) print_to(stderr, imported.error().message);
    ensure_data_dirs(root, voices);
    remove_stray_temporaries(root);  // what saves cut short by a kill left, before anything saves again
    // An older voice engine named a clone's clip in the making so; newer ones use the temporary form above.
    std::error_code clone_ec;
    for (std::filesystem::directory_iterator it(voices, clone_ec), end; !clone_ec && it != end; it.increment(clone_ec)) {
      const std::string name = it->path().filename().string();
      // Both ends must match: ".clone-a.wav" is removed, while a finished "a.wav" stays.
      if (name.starts_with(".clone-") && name.ends_with(".wav")) (void)remove_file_if_present(it->path());
    }
    platform::shell::asset_grants().set_root(root);  // the dashboard's local-file address serves the data root
    // Files the browser window's picker took in or offered during an earlier run are not kept.
    std::error_code ec;
    std::filesystem::remove_all(root / "staging", ec);
    // Named only after the old folder is emptied, so the removal cannot take a file this run has
    // just staged.
    platform::shell::set_file_staging_folder(root / "staging");
  };
  s.clean_retired_sounds = [](const std::filesystem::path& root) -> Result<void> {
    // An error goes back to setup_app, which prints it and continues; a successful result's value
    // is dropped, since the slot only tells success from failure.
    GC_TRY(alerts::clean_retired_sounds(root));
    return {};
  };
  s.write_loading_manifest = [](const std::filesystem::path& root) { (void)games::write_loading_manifest(root); };
  s.install_pixelcatapult_pack = [](const std::filesystem::path& root) { (void)games::install_pixelcatapult_pack(root); };
  s.set_crash_log_path = [](const std::filesystem::path& path) { (void)set_crash_log_path(path); };
  s.install_panic_hook = [] { install_panic_hook(); };
  // setup_app calls this before the pruning slot, with the same two folders, and only when the
  // voice engine script's path has a parent folder.
  s.copy_voice_presets = [](const std::filesystem::path& presets, const std::filesystem::path& voices) {
    (void)copy_dir_recursive(presets, voices);
  };
  s.init_media_tools_dir = [](const std::filesystem::path& root) { media::init_media_tools_dir(root); };
  s.prune_preset_voices = [](const std::filesystem::path& presets, const std::filesystem::path& voices) {
    media::prune_preset_voices(presets, voices);
  };
  s.print_line = [](std::string_view line) { print_to(stdout, line); };
  s.print_error = [](std::string_view line) { print_to(stderr, line); };
  s.count_sessions = [](const std::filesystem::path& root) { automation::start_session_counter(root); };
  // print_error is copied into the hub step here, so it has to be assigned above. An empty copy
  // would be accepted, but the line about a port in use would then never be printed. The shell's
  // origins and dashboard folder are likewise read now, not when the hub starts.
  s.start_hub = hub_start_step(options.hub_port, s.print_error, shell.page_origins(), shell.dashboard_folder());
  // Runs while the steps are being built, not as a slot, so the origins and the port are set
  // before setup_app starts the hub.
  media::set_tts_callers({.page_origins = shell.page_origins(), .hub_port = options.hub_port});
  s.start_leaderboard = [](const std::filesystem::path& root) { return games::start_leaderboard(root); };
  s.load_rules = [](const std::filesystem::path& root) {
    // Problems found while loading go to the callback; the slot itself returns just the list, so a
    // bad rules file does not stop start-up.
    return model::load_rules(root, automation::note_rules_load_problem);
  };
  s.name_unreadable_settings = name_unreadable_settings;
  s.set_action_handler = [](AppState& state) {
    server::FrameSink& frames = server::process_frame_sink();
    // The handler and the request performer are given the same process-wide frame sink. Dashboard
    // events take the other route, through the callback, and whether one was delivered is ignored.
    alerts::install_action_handler(
        state, [](const std::string& name, const json::Value& payload) { (void)emit_dashboard_event(name, payload); },
        automation::automation_request_performer(state, frames), frames);
  };
  s.set_lists_provider = [](AppState& state) {
    // The inner closure keeps a reference to AppState and asks for the scene names when it is
    // called, not now. The state therefore has to stay alive as long as the provider may be used;
    // setup_app has registered it with the shell by this point.
    alerts::install_lists_provider(state, [&state] { return obs::open_session_scene_names(state); });
  };
  s.start_valorant_provider = [](AppState& state) { games::start_valorant_provider(state); };
  // The hotkeys and the replay-clip saver look up the pieces they read.
  s.register_app_state = [&shell](std::shared_ptr<AppState> state) {
    (void)shell.manage(std::shared_ptr<automation::AutomationState>(state));
    (void)shell.manage(std::shared_ptr<obs::ObsState>(state));
    (void)shell.manage(std::move(state));
  };
  s.add_global_shortcut_plugin = [&shell] {
    // This result is returned rather than dropped: an error stops setup_app before the hotkey
    // worker is spawned.
    return automation::add_global_shortcut_plugin(shell, platform::hotkeys::make_x11_global_shortcuts());
  };
  s.smtc_start = [](AppState& state) {
    // The update callback also holds AppState by reference, so the same lifetime rule applies as
    // for the lists provider.
    media::smtc_start(state, media::program_media_sessions(),
                      [&state](const media::MediaSessionUpdate& u) { media::publish_media_session_update(state, u); });
  };
  s.start_audio_meter = [](AppState& state) {
    media::start_audio_meter(state, media::program_audio_devices(), server::process_frame_sink(),
                             media::program_meter_context());
  };
  // The worker gets the shell instead of the state it is offered, and finds its state there, so
  // register_app_state must have run first.
  s.spawn_hotkey_worker = [&shell](AppState&) { automation::spawn_hotkey_worker(shell); };
  s.rebuild_sound_hotkeys = [](AppState& state) { automation::rebuild_sound_hotkeys(state); };
  // A slot not assigned above, such as add_updater_plugin, stays empty; setup_app skips it and
  // counts it as a success.
  return s;
}

}  // namespace gc::app
