// Commands whose arguments are settings records: the record's reader decides, the binding frames its text, and a
// refused call leaves the files alone.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "common/temp_dir.hpp"
#include "fake_host.hpp"
#include "model/announce.hpp"
#include "model/obs_config.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::commands {
namespace {

// Drives settings commands through a real dispatcher and compares each answer as exact text. A
// test hands JSON text to the helper, which parses it, dispatches it and waits for the answer; the
// test then checks that answer, or reads the stored record through the model where the command
// blanks a value. GoogleTest builds a new fixture for each test, so every test starts with its own
// folder and nothing saved. Within one test the folder is shared, so the order of the calls
// matters.
class RecordCommands : public ::testing::Test {
 protected:
  // Members initialise in declaration order and each needs the one before it: `root` comes from
  // `tmp`, `host` from `root`, `dispatcher` from `host`. Destruction runs in reverse, so the
  // folder object goes last.
  gc::test::TempDir tmp{"gc-commands"};
  std::filesystem::path root = tmp.path();
  testing::FakeHost host{root};
  Dispatcher dispatcher{build_command_table(), host};

  // Text that does not parse is a mistake in the test: it is recorded with the text itself, and a
  // null value is sent so that an empty result is not dereferenced. `EXPECT` is used because a
  // fatal `ASSERT` cannot return from a function that has a result.
  Answer call(const std::string& name, const std::string& args) {
    auto body = json::json_from_text(args);
    EXPECT_TRUE(body) << args;
    return testing::call_and_wait(dispatcher, name, body ? *body : json::Value());
  }
};

TEST_F(RecordCommands, refuses_bad_records_with_the_readers_text_and_writes_nothing) {
  struct Case {
    std::string name, args, error;
  };
  // Each row breaks one rule. In the third, the first sound has no `volume` and is still accepted,
  // so the error comes from `-5` in the second. Port 65536 is one above the largest u16, 65535.
  // The last row sends `discord_webhook`, but the command's argument is spelled `discordWebhook`,
  // so the key counts as missing.
  std::vector<Case> cases = {
      {"set_sounds", R"({"sounds":{"id":"a"}})",
       "invalid args `sounds` for command `set_sounds`: invalid type: map, expected a sequence"},
      {"set_sounds", R"({"sounds":[{"id":"a","name":"A"}]})",
       "invalid args `sounds` for command `set_sounds`: missing field `file`"},
      {"set_sounds", R"({"sounds":[{"id":"a","name":"A","file":"/imported/sounds/a.mp3"},{"id":"b","name":"B","file":"b.mp3","volume":-5}]})",
       "invalid args `sounds` for command `set_sounds`: invalid value: integer `-5`, expected u32"},
      {"set_sounds", R"({})",
       "invalid args `sounds` for command `set_sounds`: command set_sounds missing required key sounds"},
      {"set_obs_config", R"({"config":{"port":65536}})",
       "invalid args `config` for command `set_obs_config`: invalid value: integer `65536`, expected u16"},
      // The record holds the password, so no text is quoted back.
      {"set_obs_config", R"({"config":"127.0.0.1"})",
       "invalid args `config` for command `set_obs_config`: invalid type: a string, expected struct "
       "ObsConfig"},
      {"set_moderation", R"({"enabled":true,"mode":"skip"})",
       "invalid args `words` for command `set_moderation`: command set_moderation missing required key words"},
      {"set_moderation", R"({"enabled":true,"mode":"skip","words":["ok",3]})",
       "invalid args `words` for command `set_moderation`: invalid type: integer `3`, expected a string"},
      {"set_announce", R"({"enabled":true,"discord_webhook":"x","message":"m","title":"t","mention":""})",
       "invalid args `discordWebhook` for command `set_announce`: command set_announce missing required key "
       "discordWebhook"},
  };
  // The checks do not stop the test, so every row runs and the trace names the failing one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.error);
  }
  // All rows share one root, so a single look at the end covers them: had any refused call saved
  // something, `imported` would be there.
  EXPECT_FALSE(std::filesystem::exists(root / "imported"));
}

TEST_F(RecordCommands, a_saved_soundboard_reads_back_in_declared_field_order) {
  // Nothing is saved yet, and a missing file reads as an empty list rather than an error.
  EXPECT_EQ(call("get_sounds", "{}").json, "[]");
  // The keys are sent in another order than the record declares, and `volume` and `redeem_title`
  // are left out. The answer below starts with `id` and fills the gaps with 80 and an empty
  // string.
  Answer saved = call("set_sounds", R"({"sounds":[{"hotkey":"Ctrl+1","file":"/imported/sounds/a.mp3","name":"Airhorn","id":"s1"}]})");
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.json, "null");
  EXPECT_EQ(call("get_sounds", "{}").json,
            R"([{"id":"s1","name":"Airhorn","file":"/imported/sounds/a.mp3","volume":80,"redeem_title":"","hotkey":"Ctrl+1"}])");
}

TEST_F(RecordCommands, moderation_settings_round_trip_through_their_commands) {
  // The values are chosen to be changed on the way through: the unknown mode `other` becomes
  // `redact`, `"  Bad "` is trimmed and lowercased to `bad`, and the empty word is dropped.
  ASSERT_TRUE(call("set_moderation", R"({"enabled":false,"mode":"other","words":["  Bad ",""]})").ok);
  EXPECT_EQ(call("get_moderation", "{}").json, R"({"enabled":false,"mode":"redact","words":["bad"]})");
}

// Record results keep their declared field order (a generic value would sort the keys).
TEST_F(RecordCommands, record_results_answer_every_field_in_declared_order) {
  struct Case {
    std::string name, json;
  };
  std::vector<Case> cases = {
      {"obs_capture_status",
       R"({"session_id":null,"trigger":null,"state":"idle","started_at":null,"updated_at":null,)"
       R"("last_error":null,"retry_count":0})"},
      {"get_power_tts",
       R"({"enabled":false,"match_name":"","voice_id":"","min_bits":0,"cooldown_secs":60,"char_cap":200,)"
       R"("say_name":true,"use_moderation":true})"},
      {"get_obs_config",
       R"({"host":"127.0.0.1","port":4455,"password":"","privacy_scene":"","main_scene":"","mic_input":"Mic/Aux",)"
       R"("clip_on_raid":false,"clip_on_tip_min":0.0,"password_set":false})"},
      {"get_announce",
       "{\"enabled\":false,\"discord_webhook\":\"\",\"message\":\"\U0001F534 We're LIVE now! Come hang \u2192 {url}\","
       "\"title\":\"\",\"mention\":\"\",\"discord_webhook_set\":false}"},
      {"list_profiles", R"({"active":"","profiles":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = call(c.name, "{}");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.json, c.json);
  }
}

TEST_F(RecordCommands, the_announce_webhook_never_goes_back_to_the_page_and_an_empty_field_keeps_it) {
  // Both values are spliced into the JSON unescaped, so they must not hold quotes or backslashes.
  // A failed `ASSERT` leaves only this lambda; the test itself goes on.
  auto saved = [&](const std::string& webhook, const std::string& message) {
    Answer a = call("set_announce", R"({"enabled":true,"discordWebhook":")" + webhook + R"(","message":")" + message +
                                        R"(","title":"","mention":""})");
    ASSERT_TRUE(a.ok) << a.error;
  };
  saved("https://discord.example/api/webhooks/1/secret", "one");
  Answer got = call("get_announce", "{}");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.json.find("secret"), std::string::npos) << got.json;
  EXPECT_NE(got.json.find(R"("discord_webhook":"","message":"one")"), std::string::npos) << got.json;
  EXPECT_NE(got.json.find(R"("discord_webhook_set":true)"), std::string::npos) << got.json;
  // Two spaces count as empty too. The message changes from `one` to `two` in the same call, which
  // shows that the save happened and only the webhook was held back.
  saved("  ", "two");
  // Read through the model because the command's own answer blanks the webhook and could not show
  // which one is stored.
  auto stored = model::get_announce(root, platform::user_data_protection(root));
  EXPECT_EQ(stored.discord_webhook, "https://discord.example/api/webhooks/1/secret");
  EXPECT_EQ(stored.message, "two");
  saved("https://discord.example/api/webhooks/2/other", "three");
  EXPECT_EQ(model::get_announce(root, platform::user_data_protection(root)).discord_webhook,
            "https://discord.example/api/webhooks/2/other");
}

// The page is told that an OBS password is stored, never the password; a save with an empty one keeps it.
TEST_F(RecordCommands, the_obs_password_stays_in_the_program) {
  const std::string config = R"({"host":"127.0.0.1","port":4455,"password":"%s","privacy_scene":"","main_scene":"",)"
                             R"("mic_input":"%s","clip_on_raid":false,"clip_on_tip_min":0})";
  // Each `replace` fills the first `%s` still left, so the password must go in before the
  // microphone, and a password that itself held `%s` would catch the second value. The password
  // comes first in the template for the same reason.
  auto with = [&](const std::string& password, const std::string& mic) {
    std::string text = config;
    text.replace(text.find("%s"), 2, password);
    text.replace(text.find("%s"), 2, mic);
    return R"({"config":)" + text + "}";
  };
  ASSERT_TRUE(call("set_obs_config", with("hunter2", "Mic/Aux")).ok);
  Answer read = call("get_obs_config", "{}");
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.json.find("hunter2"), std::string::npos) << read.json;
  EXPECT_NE(read.json.find(R"("password":"")"), std::string::npos) << read.json;
  EXPECT_NE(read.json.find(R"("password_set":true)"), std::string::npos) << read.json;

  // The microphone changes along with the blank password, so a save that was skipped altogether
  // could not pass for one that kept the password.
  ASSERT_TRUE(call("set_obs_config", with("", "Desk mic")).ok);
  auto kept = model::get_obs_config(root, platform::user_data_protection(root));
  EXPECT_EQ(kept.password, "hunter2");
  EXPECT_EQ(kept.mic_input, "Desk mic");
  ASSERT_TRUE(call("set_obs_config", with("new one", "Desk mic")).ok);
  EXPECT_EQ(model::get_obs_config(root, platform::user_data_protection(root)).password, "new one");
}

// Removing a stored secret is an explicit request: a blank field alone keeps it, `forget…` clears it whatever the
// field holds, and the rest of the save still applies.
TEST_F(RecordCommands, a_stored_webhook_or_obs_password_is_removed_only_when_asked) {
  auto& protection = platform::user_data_protection(root);
  ASSERT_TRUE(call("set_announce", R"({"enabled":true,"discordWebhook":"https://discord.example/api/webhooks/1/s",)"
                                   R"("message":"one","title":"","mention":""})").ok);
  // The message changes as well, so the checks below can tell a cleared webhook from a save that
  // did nothing else.
  Answer removed = call("set_announce", R"({"enabled":true,"discordWebhook":"","message":"two","title":"",)"
                                        R"("mention":"","forgetWebhook":true})");
  ASSERT_TRUE(removed.ok) << removed.error;
  auto announce = model::get_announce(root, protection);
  EXPECT_EQ(announce.discord_webhook, "");
  EXPECT_EQ(announce.message, "two");
  Answer read = call("get_announce", "{}");
  EXPECT_NE(read.json.find(R"("discord_webhook_set":false)"), std::string::npos) << read.json;
  // With the flag present but false, a new webhook is stored as in a plain save, even right after
  // a removal.
  ASSERT_TRUE(call("set_announce", R"({"enabled":true,"discordWebhook":"https://discord.example/api/webhooks/2/t",)"
                                   R"("message":"three","title":"","mention":"","forgetWebhook":false})").ok);
  EXPECT_EQ(model::get_announce(root, protection).discord_webhook, "https://discord.example/api/webhooks/2/t");

  const std::string config = R"({"host":"127.0.0.1","port":4455,"password":"hunter2","privacy_scene":"",)"
                             R"("main_scene":"","mic_input":"Mic/Aux","clip_on_raid":false,"clip_on_tip_min":0})";
  ASSERT_TRUE(call("set_obs_config", R"({"config":)" + config + "}").ok);
  // Differs from the first config in two places: the empty password and port 4460 instead of 4455.
  // The port shows that the rest of the save applied.
  const std::string blank = R"({"host":"127.0.0.1","port":4460,"password":"","privacy_scene":"",)"
                            R"("main_scene":"","mic_input":"Mic/Aux","clip_on_raid":false,"clip_on_tip_min":0})";
  // `forgetPassword` stands beside `config` as an argument of its own, not as a field inside the
  // record.
  Answer forgot = call("set_obs_config", R"({"config":)" + blank + R"(,"forgetPassword":true})");
  ASSERT_TRUE(forgot.ok) << forgot.error;
  auto obs = model::get_obs_config(root, protection);
  EXPECT_EQ(obs.password, "");
  EXPECT_EQ(obs.port, 4460);
  read = call("get_obs_config", "{}");
  EXPECT_NE(read.json.find(R"("password_set":false)"), std::string::npos) << read.json;
}

}  // namespace
}  // namespace gc::commands
