/*
 * Runs setup_app with fake steps and checks which ones it calls, in what order and with which
 * paths. Recorder::steps() supplies a full set of working fakes; a test may override some of them,
 * passes the set to setup_app and then reads the recorder. Two kinds of failure are told apart: a
 * failed sounds cleanup is reported and passed over, while a failed hub, leaderboard or plugin
 * step ends the run with its error.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/startup.hpp"
#include "common/file_support.hpp"
#include "common/temp_dir.hpp"

namespace gc::app {
namespace {

// Every step is a fake that writes what it was called with into one log, so a test reads the order and the
// arguments at once.
struct Recorder {
  // Entries are compared as whole strings, so the text after a step's name counts too. A fake that
  // ignores its path logs the bare name, and that argument is not compared.
  std::vector<std::string> log;
  std::shared_ptr<AppState> registered;
  // Starts as true so that a false reading proves the start_hub fake ran and found no state
  // registered.
  bool state_existed_at_hub_start = true;

  // The fakes capture this, so the recorder has to outlive the returned steps and stay at the same
  // address while they are in use.
  StartupSteps steps() {
    StartupSteps s;
    using P = std::filesystem::path;
    s.resolve_app_paths = [this] {
      log.push_back("resolve_app_paths");
      return AppPaths{"/root", "/root/tts/server.py", "/root/chat/tiktok_helper.py"};
    };
    s.ensure_data_dirs = [this](const P& r, const P& v) { log.push_back("ensure_data_dirs " + r.string() + " " + v.string()); };
    s.clean_retired_sounds = [this](const P& r) -> Result<void> {
      log.push_back("clean_retired_sounds " + r.string());
      return {};
    };
    s.write_loading_manifest = [this](const P&) { log.push_back("write_loading_manifest"); };
    s.install_pixelcatapult_pack = [this](const P&) { log.push_back("install_pixelcatapult_pack"); };
    s.set_crash_log_path = [this](const P& p) { log.push_back("set_crash_log_path " + p.string()); };
    s.install_panic_hook = [this] { log.push_back("install_panic_hook"); };
    s.copy_voice_presets = [this](const P& from, const P& to) {
      log.push_back("copy_voice_presets " + from.string() + " " + to.string());
    };
    s.prune_preset_voices = [this](const P& from, const P& to) {
      log.push_back("prune_preset_voices " + from.string() + " " + to.string());
    };
    s.init_media_tools_dir = [this](const P&) { log.push_back("init_media_tools_dir"); };
    s.print_line = [this](std::string_view l) { log.push_back("stdout " + std::string(l)); };
    s.print_error = [this](std::string_view l) { log.push_back("stderr " + std::string(l)); };
    s.start_hub = [this](const P& r) -> Result<void> {
      state_existed_at_hub_start = registered != nullptr;
      log.push_back("start_hub " + r.string());
      return {};
    };
    s.start_leaderboard = [this](const P&) -> Result<void> {
      log.push_back("start_leaderboard");
      return {};
    };
    s.name_unreadable_settings = [this](const P& r) { log.push_back("name_unreadable_settings " + r.string()); };
    // Returns one known rule so that a test can find r1 again in the registered state's rule_list.
    s.load_rules = [this](const P& r) {
      log.push_back("load_rules " + r.string());
      model::Rule rule;
      rule.id = "r1";
      return std::vector<model::Rule>{rule};
    };
    s.register_app_state = [this](std::shared_ptr<AppState> st) {
      registered = std::move(st);
      log.push_back("register_app_state");
    };
    // Builds a fake for a step that takes the state. The inner lambda copies name because the
    // parameter is gone by the time the step runs. It compares addresses, so a step that is handed
    // a copy, or runs before register_app_state, fails the test by itself.
    auto with_state = [this](std::string name) {
      return [this, name](AppState& st) {
        EXPECT_EQ(&st, registered.get()) << name << " got another state";
        log.push_back(name);
      };
    };
    s.start_valorant_provider = with_state("start_valorant_provider");
    s.set_action_handler = with_state("set_action_handler");
    s.set_lists_provider = with_state("set_lists_provider");
    s.smtc_start = with_state("smtc_start");
    s.start_audio_meter = with_state("start_audio_meter");
    auto plugin = [this](std::string name) {
      return [this, name]() -> Result<void> {
        log.push_back(name);
        return {};
      };
    };
    s.add_global_shortcut_plugin = plugin("add_global_shortcut_plugin");
    s.spawn_hotkey_worker = with_state("spawn_hotkey_worker");
    s.rebuild_sound_hotkeys = with_state("rebuild_sound_hotkeys");
    s.add_updater_plugin = plugin("add_updater_plugin");
    s.add_autostart_plugin = plugin("add_autostart_plugin");
    s.add_notification_plugin = plugin("add_notification_plugin");
    return s;
  }
};

TEST(StartupOrder, runs_every_step_in_order_with_the_paths_it_derives) {
  Recorder r;
  ASSERT_TRUE(setup_app(r.steps()));
  // The whole list is compared, so a missing, extra or swapped step fails. /root/voices and the
  // crash log path hang from the root, while /root/tts/presets is built from the script's own
  // folder. The crash log path is set before the panic hook is installed, and the rules are loaded
  // before the state is registered.
  EXPECT_EQ(r.log, (std::vector<std::string>{
                       "resolve_app_paths",
                       "ensure_data_dirs /root /root/voices",
                       "set_crash_log_path /root/imported/crash-log.jsonl",
                       "clean_retired_sounds /root",
                       "write_loading_manifest",
                       "install_pixelcatapult_pack",
                       "install_panic_hook",
                       "copy_voice_presets /root/tts/presets /root/voices",
                       "prune_preset_voices /root/tts/presets /root/voices",
                       "init_media_tools_dir",
                       "stdout glowcast data root: /root",
                       "stdout glowcast tts script: not installed (/root/tts/server.py)",
                       "start_hub /root",
                       "start_leaderboard",
                       "load_rules /root",
                       "name_unreadable_settings /root",
                       "register_app_state",
                       "start_valorant_provider",
                       "set_action_handler",
                       "set_lists_provider",
                       "smtc_start",
                       "start_audio_meter",
                       "add_global_shortcut_plugin",
                       "spawn_hotkey_worker",
                       "rebuild_sound_hotkeys",
                       "add_updater_plugin",
                       "add_autostart_plugin",
                       "add_notification_plugin",
                   }));
  // The hub is started before a state is registered, so its step cannot count on one.
  EXPECT_FALSE(r.state_existed_at_hub_start);
  ASSERT_TRUE(r.registered);
  EXPECT_EQ(r.registered->data_root, "/root");
  EXPECT_EQ(r.registered->tts_server_script, "/root/tts/server.py");
  EXPECT_EQ(r.registered->tiktok_helper_script, "/root/chat/tiktok_helper.py");
  EXPECT_EQ(r.registered->voices_dir, "/root/voices");
  auto rules = r.registered->rule_list.copy();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].id, "r1");
}

TEST(StartupOrder, steps_of_parts_not_built_yet_are_skipped) {
  Recorder r;
  StartupSteps s = r.steps();
  // Assigning nullptr leaves the step empty. Calling an empty std::function throws
  // std::bad_function_call, so setup_app has to test these steps before it calls them.
  s.clean_retired_sounds = nullptr;
  s.start_leaderboard = nullptr;
  s.start_valorant_provider = nullptr;
  s.add_global_shortcut_plugin = nullptr;
  s.spawn_hotkey_worker = nullptr;
  s.rebuild_sound_hotkeys = nullptr;
  s.add_updater_plugin = nullptr;
  ASSERT_TRUE(setup_app(s));
  // Whole entries are counted, which is why the cleanup step is listed with its /root argument:
  // its bare name would match nothing even if the step had run.
  for (const char* gone : {"clean_retired_sounds /root", "start_leaderboard", "start_valorant_provider",
                           "add_global_shortcut_plugin", "spawn_hotkey_worker", "add_updater_plugin"})
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), gone), 0) << gone;
  // The last step still ran, so an empty step is passed over and does not end start-up.
  EXPECT_EQ(r.log.back(), "add_notification_plugin");
  EXPECT_TRUE(r.registered);
}

TEST(StartupOrder, a_failed_sounds_cleanup_is_printed_and_start_up_goes_on) {
  Recorder r;
  StartupSteps s = r.steps();
  s.clean_retired_sounds = [&](const std::filesystem::path&) -> Result<void> {
    r.log.push_back("clean_retired_sounds");
    return fail("expected value at line 1 column 1");
  };
  ASSERT_TRUE(setup_app(s));
  auto at = std::find(r.log.begin(), r.log.end(), "clean_retired_sounds");
  ASSERT_NE(at, r.log.end());
  // Guards the read of at + 1 in case the cleanup was the last thing logged.
  ASSERT_NE(at + 1, r.log.end());
  EXPECT_EQ(*(at + 1), "stderr retired soundboard cleanup failed: expected value at line 1 column 1");
  EXPECT_EQ(r.log.back(), "add_notification_plugin");
}

// The voice engine ships apart from the program: its line names the script only where the script is.
TEST(StartupOrder, the_voice_engine_line_names_the_script_only_when_it_is_there) {
  test::TempDir root{"gc-startup"};
  const std::filesystem::path script = root / "tts" / "server.py";
  // The absent case comes first because the script, once written, stays in the folder for the next
  // pass.
  for (const bool present : {false, true}) {
    if (present) test::put(script, "print('engine')");
    Recorder r;
    StartupSteps s = r.steps();
    s.resolve_app_paths = [&] { return AppPaths{root.path(), script, root / "chat" / "tiktok_helper.py"}; };
    ASSERT_TRUE(setup_app(s));
    const std::string line = present ? "stdout glowcast tts script: " + script.string()
                                     : "stdout glowcast tts script: not installed (" + script.string() + ")";
    EXPECT_NE(std::find(r.log.begin(), r.log.end(), line), r.log.end()) << line;
  }
}

TEST(StartupOrder, a_failing_thread_or_plugin_ends_start_up_there_with_its_error) {
  struct Case {
    std::string step;
    // The failing fake logs nothing, so the last entry belongs to whatever ran just before it:
    // when add_updater_plugin breaks, the log ends with rebuild_sound_hotkeys. A later entry would
    // mean that start-up had carried on.
    std::string last_logged;
    // True for the steps that come after register_app_state: a failure there does not stop the
    // state from having been registered.
    bool state_registered;
  };
  std::vector<Case> cases = {
      {"start_hub", "stdout glowcast tts script: not installed (/root/tts/server.py)", false},
      {"start_leaderboard", "start_hub /root", false},
      {"add_global_shortcut_plugin", "start_audio_meter", true},
      {"add_updater_plugin", "rebuild_sound_hotkeys", true},
      {"add_autostart_plugin", "add_updater_plugin", true},
      {"add_notification_plugin", "add_autostart_plugin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Recorder r;
    StartupSteps s = r.steps();
    // Accepts any arguments, so one lambda fits both the steps given a path and the plugin steps
    // given none. It refers to c, which stays valid because setup_app is called within the same
    // pass.
    auto failing = [&](auto&&...) -> Result<void> { return fail(c.step + " broke"); };
    if (c.step == "start_hub") s.start_hub = failing;
    if (c.step == "start_leaderboard") s.start_leaderboard = failing;
    if (c.step == "add_global_shortcut_plugin") s.add_global_shortcut_plugin = failing;
    if (c.step == "add_updater_plugin") s.add_updater_plugin = failing;
    if (c.step == "add_autostart_plugin") s.add_autostart_plugin = failing;
    if (c.step == "add_notification_plugin") s.add_notification_plugin = failing;
    auto result = setup_app(s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.step + " broke");
    EXPECT_EQ(r.log.back(), c.last_logged);
    EXPECT_EQ(r.registered != nullptr, c.state_registered);
  }
}

TEST(StartupOrder, a_script_path_without_a_folder_copies_no_presets) {
  Recorder r;
  StartupSteps s = r.steps();
  // A bare server.py has an empty parent path, so there is no folder to take presets from and
  // neither preset step may run.
  s.resolve_app_paths = [] { return AppPaths{"/root", "server.py", "tiktok_helper.py"}; };
  ASSERT_TRUE(setup_app(s));
  for (const auto& line : r.log) {
    // With position 0, rfind can match only at the start of the line, which makes this a prefix
    // test that works whatever paths follow the name.
    EXPECT_EQ(line.rfind("copy_voice_presets", 0), std::string::npos);
    EXPECT_EQ(line.rfind("prune_preset_voices", 0), std::string::npos);
  }
}

}  // namespace
}  // namespace gc::app
