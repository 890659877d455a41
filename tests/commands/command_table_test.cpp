// Checks the table's shape and exports it (names, argument keys, type words) for the dashboard's contract tests.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "alerts/alerts_test_support.hpp"
#include "alerts/overlay_controls.hpp"
#include "commands/command_table.hpp"
#include "commands/fake_host.hpp"

namespace gc::commands {
namespace {

bool is_type_word(std::string word) {
  // A command that brings a new argument type fails the contract test until its word is listed
  // here.
  static const std::set<std::string> words = {"string", "bool", "u16",     "u32",        "u64",  "i64",
                                              "f32",    "f64",  "any",     "string[]",   "Sound[]",
                                              "StoreItem[]", "Drops", "Minigames", "ObsConfig", "Region"};
  if (!word.empty() && word.back() == '?') word.pop_back();
  return words.contains(word);
}

// Accepts `clientId`, but refuses `ClientId` for its first letter and `client_id` for the
// underscore. The conversions to unsigned char are needed because the cctype functions are
// undefined for negative char values.
bool is_camel_case_key(const std::string& key) {
  if (key.empty() || !std::islower(static_cast<unsigned char>(key[0]))) return false;
  return std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Walks over the whole table, so a newly added command falls under these rules without being named
// here. The non-empty check comes first, since the loop would pass on an empty table without
// testing anything.
TEST(CommandTable, names_keys_and_type_words_keep_the_dashboard_contract) {
  auto table = build_command_table();
  ASSERT_FALSE(table.empty());
  std::set<std::string> names;
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(names.insert(c.name).second) << "listed twice";
    // Together the three length checks allow 7 to 25 characters, or exactly 29. `hub_url` sits on
    // the lower bound with 7 and `valorant_provider_set_enabled` on the upper one with 29.
    EXPECT_GE(c.name.size(), 7u);
    EXPECT_LE(c.name.size(), 29u);
    EXPECT_FALSE(c.name.size() >= 26 && c.name.size() <= 28);
    EXPECT_TRUE(std::all_of(c.name.begin(), c.name.end(),
                            [](unsigned char ch) { return std::islower(ch) || std::isdigit(ch) || ch == '_'; }));
    // Starts afresh for each command: a key may appear in several commands but not twice in one.
    std::set<std::string> keys;
    for (const auto& a : c.args) {
      EXPECT_TRUE(is_camel_case_key(a.key)) << a.key;
      EXPECT_TRUE(is_type_word(a.type)) << a.type;
      EXPECT_TRUE(keys.insert(a.key).second) << a.key;
    }
    // The announcement posts wait on Discord: as tasks, a slow webhook never holds the command thread.
    bool async_by_name = c.name == "check_update" || c.name == "install_update" || c.name == "open_chat_popout" ||
                         c.name == "announce_now" || c.name == "test_announce" || c.name == "obs_ensure_running";
    // The comparison works in both directions: a listed command that is no longer Async fails, and
    // so does an Async command that is not listed. Changing how a command executes therefore means
    // changing this list too.
    EXPECT_EQ(c.execution == Execution::Async, async_by_name);
    // A picker waits for the streamer: on the picker thread, never in front of the ordinary queue.
    bool picker_by_name = c.name == "pick_alert_media" || c.name == "import_overlay_asset" ||
                          c.name == "import_sniper_report" || c.name == "pick_media_file" || c.name == "pick_save_path" ||
                          c.name == "import_sound" || c.name == "export_pack" || c.name == "import_pack" ||
                          c.name == "pick_voice_sample";
    // Checked both ways like the async list. Execution holds a single value, so a command cannot
    // be in both lists and still pass.
    EXPECT_EQ(c.execution == Execution::Picker, picker_by_name) << c.name;
  }
}

// The page sends these keys with these type words; a renamed key or a changed type word breaks its card silently.
TEST(CommandTable, built_commands_declare_the_keys_and_type_words_the_page_sends) {
  // `async` defaults to false, so the entries below spell it out just where a command is expected
  // to run as a task.
  struct Signature {
    std::string name;
    std::vector<std::pair<std::string, std::string>> args;  // key, type word, in declaration order
    bool async = false;
  };
  // This list is checked against the table, not the other way round: a command that exists but is
  // not listed, such as `import_sound`, passes unnoticed here. Argument order counts, because the
  // pairs are compared as vectors.
  const std::vector<Signature> expected = {
      {"app_version", {}},
      {"hub_url", {}},
      {"overlay_control_url", {}},
      {"chat_overlay_url", {}},
      {"get_moderation", {}},
      {"set_moderation", {{"enabled", "bool"}, {"mode", "string"}, {"words", "string[]"}}},
      {"get_sounds", {}},
      {"set_sounds", {{"sounds", "Sound[]"}}},
      {"list_profiles", {}},
      {"open_chat_popout", {}, true},
      {"bot_stop", {}},
      {"get_chatmod", {}},
      {"set_chatmod", {{"config", "any"}}},
      {"get_power_tts", {}},
      {"set_power_tts", {{"config", "any"}}},
      {"valorant_provider_refresh", {}},
      {"valorant_provider_status", {}},
      {"valorant_provider_set_enabled", {{"enabled", "bool"}}},
      {"counter_bump", {{"delta", "i64"}}},
      {"counter_reset", {{"scope", "string"}}},
      {"set_counter_hotkey", {{"plus", "string?"}, {"minus", "string?"}}},
      {"chest_bump", {{"delta", "i64"}}},
      {"chest_reset", {{"scope", "string"}}},
      {"set_chest_hotkey", {{"plus", "string?"}, {"minus", "string?"}}},
      {"read_fortnite_graphics", {}},
      {"import_sniper_report", {}},
      {"pixelcatapult_scan", {}},
      {"tournament_service_url", {}},
      {"open_pixelcatapult_folder", {{"which", "string"}}},
      {"chest_auto_start", {{"source", "string"}, {"region", "Region"}, {"sensitivity", "f32"}}},
      {"chest_auto_stop", {}},
      {"chest_auto_status", {}},
      {"chest_auto_frame", {}},
      {"chest_auto_preview", {{"source", "string"}}},
      {"set_action_hotkeys",
       {{"mute", "string?"}, {"replay", "string?"}, {"clip", "string?"}, {"panic", "string?"}, {"marker", "string?"},
        {"skiptts", "string?"}}},
      {"get_announce", {}},
      {"set_announce",
       {{"enabled", "bool"}, {"discordWebhook", "string"}, {"message", "string"}, {"title", "string"},
        {"mention", "string"}, {"forgetWebhook", "bool?"}}},
      {"test_power_tts", {{"text", "string?"}}},
      {"get_readout_voice", {}},
      {"set_readout_voice", {{"voiceId", "string?"}, {"enabled", "bool"}, {"volume", "u32?"}}},
      {"get_master_volume", {}},
      {"set_master_volume", {{"volume", "u32"}}},
      {"pick_voice_sample", {}},
      {"get_rules", {}},
      {"set_rules", {{"rules", "any"}}},
      {"test_rule", {{"rule", "any"}}},
      {"announce_now", {{"login", "string"}}, true},
      {"test_announce", {{"login", "string"}}, true},
      {"tweet_intent_url", {{"login", "string"}}},
      {"discord_connect", {}},
      {"discord_configured", {}},
      {"tts_start", {{"device", "string?"}}},
      {"tts_running", {}},
      {"tts_stop", {}},
      {"tts_port", {}},
      {"tts_env_status", {}},
      {"tts_setup_env", {{"device", "string?"}}},
      {"add_marker", {{"clientId", "string"}, {"label", "string"}}},
      {"get_markers", {}},
      {"clear_markers", {}},
      {"session_start", {}},
      {"session_stop", {}},
      {"record_session", {{"record", "any"}}},
      {"get_analytics", {}},
      {"read_session_log", {}},
      {"clear_session_log", {}},
      {"get_obs_config", {}},
      {"set_obs_config", {{"config", "ObsConfig"}, {"forgetPassword", "bool?"}}},
      {"obs_capture_status", {}},
      {"start_twitch", {{"clientId", "string"}}},
      {"stop_twitch", {}},
      {"twitch_running", {}},
      {"twitch_link", {}},
      {"twitch_has_auth", {}},
      {"forget_auth", {}},
      {"live_viewers",
       {{"clientId", "string"}, {"kickSlug", "string?"}, {"youtubeInput", "string?"}, {"youtubeKey", "string?"}}},
      {"shoutout_now", {{"login", "string"}}},
      {"chat_lockdown", {{"clientId", "string"}, {"mode", "string"}, {"minutes", "u32?"}}},
      {"get_stream_info", {}},
      {"update_stream_title", {{"title", "string"}, {"gameId", "string"}}},
      {"search_stream_categories", {{"query", "string"}}},
      {"detect_stream_delay", {{"clientId", "string"}}},
      {"chat_start", {{"platform", "string"}, {"channel", "string"}, {"key", "string?"}}},
      {"chat_stop", {{"platform", "string"}}},
      {"chat_running", {{"platform", "string"}}},
      {"chat_channel", {{"platform", "string"}}},
      {"donations_start", {{"provider", "string"}, {"token", "string"}}},
      {"donations_stop", {{"provider", "string"}}},
      {"donations_running", {{"provider", "string"}}},
      {"youtube_oauth_connect", {}},
      {"youtube_oauth_status", {}},
      {"youtube_oauth_forget", {}},
      {"obs_status", {}},
      {"obs_connect", {{"host", "string"}, {"port", "u16"}, {"password", "string"}}},
      {"obs_autoconnect", {}},
      {"obs_disconnect", {}},
      {"obs_ensure_running", {}, true},
      {"obs_scenes", {}},
      {"obs_set_scene", {{"name", "string"}}},
      {"obs_scene_sources", {{"scene", "string"}}},
      {"obs_add_source", {{"name", "string"}, {"url", "string"}, {"width", "u32?"}, {"height", "u32?"}}},
      {"obs_mute_input", {{"input", "string"}, {"muted", "bool"}}},
      {"obs_start_stream", {}},
      {"obs_stop_stream", {}},
      {"obs_stream_status", {}},
      {"obs_start_replay", {}},
      {"obs_stop_replay", {}},
      {"obs_replay_status", {}},
      {"obs_save_replay", {}},
      {"obs_retry_capture", {}},
      {"obs_audio_health", {}},
      {"obs_browser_source_health", {}},
      {"import_botrix", {{"input", "string"}}},
      {"import_streamelements", {{"jwt", "string"}}},
      {"spotify_connect", {{"clientId", "string"}}},
      {"spotify_disconnect", {}},
      {"spotify_forget", {}},
      {"spotify_running", {}},
      {"spotify_cached_client_id", {}},
      {"spotify_default_client_id", {}},
      {"smtc_start", {}},
      {"smtc_stop_cmd", {}},
      {"smtc_running", {}},
      {"input_start", {}},
      {"input_stop_cmd", {}},
      {"input_running", {}},
  };
  auto table = build_command_table();
  for (const auto& want : expected) {
    SCOPED_TRACE(want.name);
    auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == want.name; });
    // Stops the test at the first name that is absent, since the lines below read through `it`.
    ASSERT_NE(it, table.end());
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& a : it->args) got.emplace_back(a.key, a.type);
    EXPECT_EQ(got, want.args);
    // Compares with Async alone, so a picker such as `import_sniper_report` is listed as not
    // async.
    EXPECT_EQ(it->execution == Execution::Async, want.async);
  }
}

TEST(CommandTable, exports_names_argument_keys_and_type_words_as_json) {
  auto table = build_command_table();
  // Sorting by name keeps the exported file the same when commands are merely registered in
  // another order. The arguments inside a command keep their declaration order.
  std::sort(table.begin(), table.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  json::Value commands = json::Value::array();
  for (const auto& c : table) {
    json::Value args = json::Value::array();
    for (const auto& a : c.args) args.push_back({{"key", a.key}, {"type", a.type}});
    // The export has one flag for execution, so Picker commands are written with `async` false,
    // just like Ordered ones.
    commands.push_back({{"name", c.name}, {"args", args}, {"async", c.execution == Execution::Async}});
  }
  // The dashboard's contract test names its own copy so that runs side by side never read a half-written file.
  const char* chosen = std::getenv("GC_COMMAND_TABLE_JSON");
  // A variable that is set but empty counts as not set, and the file then goes into the build
  // directory.
  const std::string path = chosen && *chosen ? chosen : std::string(GC_BINARY_DIR) + "/command-table.json";
  {
    // The enclosing block ends the stream's life before the file is opened again below. Without
    // it, buffered text might not have reached the file, and the reading back could see a shorter
    // one. Binary mode keeps line ends the same on each platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << path;
    out << json::write_json_pretty(json::Value{{"commands", commands}}) << '\n';
  }
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto back = json::json_from_text(text);
  ASSERT_TRUE(back) << back.error().message;
  // Reading the file back shows that it is valid JSON and that it holds as many commands as the
  // table.
  EXPECT_EQ((*back)["commands"].size(), table.size());
}

// The pickers ask the dialogs their host hands in: the chosen file is taken in; a host without dialogs answers null.
TEST(CommandTable, pickers_ask_the_dialogs_of_their_host) {
  test::TempDir root("gc-host-dialogs");
  alerts::testing::write_text(root / "Boom.ogg", "OGG");
  testing::FakeHost host(root.path());
  auto dialogs = std::make_shared<alerts::testing::ScriptedDialogs>();
  // One answer is scripted for the one dialog the first call opens. It points to the file written
  // above, so the import has something real to take in.
  dialogs->answers = {root / "Boom.ogg"};
  host.dialogs = dialogs;
  Dispatcher d(build_command_table(), host);
  // The answer is the JSON text of a string, so the expected value includes the quotes. It gives
  // the sound's address under /imported/sounds/ and not the path that was picked.
  EXPECT_EQ(testing::call_and_wait(d, "import_sound", json::Value::object()).json, R"("/imported/sounds/Boom.ogg")");
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].title, "Pick a sound clip");

  // The dialogs are exchanged after the dispatcher was built, and the next call already uses the
  // new ones, so the host is asked at call time. With no dialog to ask, the command still answers,
  // with null.
  host.dialogs = alerts::no_file_dialogs();
  EXPECT_EQ(testing::call_and_wait(d, "import_sound", json::Value::object()).json, "null");
}

// The commands' overlay frames go to the sink their host hands in, in the order the commands ran.
TEST(CommandTable, overlay_frames_go_to_the_sink_of_their_host) {
  test::TempDir root("gc-host-frames");
  testing::FakeHost host(root.path());
  Dispatcher d(build_command_table(), host);
  // Six calls are expected to leave six frames, one for each. They cover the different frame
  // shapes: an alert event, control frames and overlay configs.
  const std::vector<std::pair<std::string, json::Value>> calls = {
      {"fire_alert", {{"event", "follow"}, {"vars", json::Value::object()}}},
      {"set_alerts_muted", {{"muted", true}}},
      {"counter_bump", {{"delta", 1}}},
      {"set_overlay_config", {{"name", "goals"}, {"config", {{"a", 1}}}}},
      {"pop_settings_overlay", json::Value::object()},
      {"set_alert_sync", {{"enabled", true}, {"seconds", 3}}},
  };
  for (const auto& [name, body] : calls) {
    // Waits for one answer before sending the next call, which keeps the frame order fixed for the
    // comparison below.
    const Answer answer = testing::call_and_wait(d, name, body);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
  }
  // Frames are compared as exact text. The empty `vars` of the alert come out with `__test` set, a
  // bump of 1 in a fresh directory gives 1 for both counters, and set_alert_sync sends a reload
  // notice without the new values. The settings frame is taken from its own function, so its
  // content is not repeated here.
  EXPECT_EQ(host.frames.frames(),
            (std::vector<std::string>{R"({"event":"follow","vars":{"__test":true}})", R"({"mute":true,"t":"control"})",
                                      R"({"config":{"alltime":1,"stream":1},"name":"counter","t":"overlay"})",
                                      R"({"config":{"a":1},"name":"goals","t":"overlay"})",
                                      json::write_json_compact(alerts::settings_pop_frame()),
                                      R"({"reload":"sync","t":"control"})"}));
}

}  // namespace
}  // namespace gc::commands
