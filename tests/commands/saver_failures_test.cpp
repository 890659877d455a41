// What the dashboard shows when a save fails: the file name the user knows and the system's reason, exactly once,
// never a folder of the user's home. One row per saver; each is made to fail by a folder standing where its file
// goes, and must leave that folder, and no temporary, behind.
#include <gtest/gtest.h>

#include <functional>

#include "alerts/alert_editing.hpp"
#include "alerts/alert_file.hpp"
#include "alerts/alert_sync.hpp"
#include "alerts/overlay_config.hpp"
#include "base/files.hpp"
#include "bot/bot_files.hpp"
#include "bot/command_store.hpp"
#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "listener/twitch_auth.hpp"
#include "model/announce.hpp"
#include "model/message_filter_settings.hpp"
#include "model/moderation.hpp"
#include "model/obs_config.hpp"
#include "model/power_tts.hpp"
#include "model/profiles.hpp"
#include "model/rules.hpp"
#include "model/sound.hpp"
#include "model/tokens.hpp"

namespace fs = std::filesystem;

namespace {

// Runs a table of savers through one loop that blocks the file, calls the saver and compares the
// whole error text. Each row gives the path to block, the call to make and the message expected.
// Both functions take the root because every row runs in its own temporary folder. The save also
// gets the data protection, which rows without secrets ignore, so that one signature fits all.
struct SaverCase {
  const char* saver;
  std::function<fs::path(const fs::path& root)> target;
  std::function<gc::Result<void>(const fs::path& root, gc::platform::DataProtection& protection)> save;
  const char* error;
};

// Takes the parsed value without checking, so it is only for literals known to be valid JSON.
gc::json::Value json_of(std::string_view text) { return gc::json::json_from_text(text).value(); }

std::vector<SaverCase> saver_cases() {
  using gc::platform::DataProtection;
  // To add a saver, add a row whose `target` is exactly the path the saver writes; block any other
  // path and the save succeeds, failing the test. The text before the reason is the saver's own
  // wording, such as `write` or `could not write`, so copy it exactly.
  return {
      {"save_rules", gc::model::rules_path,
       [](const fs::path& root, DataProtection&) { return gc::model::save_rules(root, {}); },
       "write rules.json: Is a directory"},
      {"set_chatmod", gc::model::chatmod_path,
       [](const fs::path& root, DataProtection&) { return gc::model::set_chatmod(root, json_of("{}")); },
       "write chatmod.json: Is a directory"},
      {"set_moderation", gc::model::moderation_settings_path,
       [](const fs::path& root, DataProtection&) { return gc::model::set_moderation(root, true, "mask", {"x"}); },
       "write moderation.json: Is a directory"},
      {"set_power_tts", gc::model::power_tts_path,
       [](const fs::path& root, DataProtection&) { return gc::model::set_power_tts(root, json_of("{}")); },
       "write powertts.json: Is a directory"},
      {"set_sounds", gc::model::sounds_path,
       [](const fs::path& root, DataProtection&) { return gc::model::set_sounds(root, {}); },
       "write sounds.json: Is a directory"},
      {"save_profiles", gc::model::profiles_path,
       [](const fs::path& root, DataProtection&) { return gc::model::save_profiles(root, {}); },
       "write profiles.json: Is a directory"},
      {"set_obs_config", gc::model::obs_config_path,
       [](const fs::path& root, DataProtection& p) {
         // Starts from the defaults and adds a password, so the save runs with a secret to
         // protect. The exact comparison of the error also shows that the password is not part of
         // it.
         gc::model::ObsConfig c = gc::model::default_obs_config();
         c.password = "hunter2";
         return gc::model::set_obs_config(root, c, p);
       },
       "write obs.json: Is a directory"},
      {"save_announce", gc::model::announce_path,
       [](const fs::path& root, DataProtection& p) {
         // The webhook plays the same part as the password above: it must not turn up in the
         // message.
         gc::model::Announce a = gc::model::default_announce();
         a.discord_webhook = "https://discord.test/api/webhooks/1/secret";
         return gc::model::save_announce(root, a, p);
       },
       "write announce.json: Is a directory"},
      // The file moves aside to its backup first; a folder there stops the save at that step.
      {"save_youtube_tokens",
       [](const fs::path& root) {
         fs::path backup = gc::model::youtube_token_path(root);
         backup += ".bak";
         return backup;
       },
       [](const fs::path& root, DataProtection& p) -> gc::Result<void> {
         // Two saves are needed. The first finds no earlier file, so there is nothing to move
         // aside and it has to succeed; the second finds the file just written and runs into the
         // folder at the backup path.
         const fs::path file = gc::model::youtube_token_path(root);
         GC_TRY_VOID(gc::model::save_youtube_tokens(file, gc::model::YoutubeTokens{}, p));
         return gc::model::save_youtube_tokens(file, gc::model::YoutubeTokens{}, p);
       },
       "back up YouTube link: Is a directory"},
      {"write_overlay_config", [](const fs::path& root) { return root / "imported" / "overlays" / "chat.json"; },
       [](const fs::path& root, DataProtection&) {
         // The file lies in `imported/overlays`, yet the expected error names only `chat.json`.
         return gc::alerts::write_overlay_config(root, "chat", json_of(R"({"a":1})"));
       },
       "write chat.json: Is a directory"},
      {"apply_starter_pack", gc::alerts::alerts_json_path,
       [](const fs::path& root, DataProtection&) {
         return gc::alerts::apply_starter_pack(root, json_of(R"([{"id":"a"}])"), "cozy");
       },
       "write alerts.json: Is a directory"},
      {"set_alert_sync", [](const fs::path& root) { return root / "imported" / "sync.json"; },
       [](const fs::path& root, DataProtection&) { return gc::alerts::set_alert_sync(root, true, 30); },
       "could not write sync.json: Is a directory"},
      {"set_commands", gc::bot::commands_json_path,
       [](const fs::path& root, DataProtection&) { return gc::bot::set_commands(root, json_of("{}")); },
       "write commands.json: Is a directory"},
      {"save_twitch_tokens", [](const fs::path& root) { return root / "twitch-tokens.json"; },
       [](const fs::path& root, DataProtection&) {
         return gc::listener::save_twitch_tokens(root / "twitch-tokens.json", gc::listener::Tokens{"a", "r"});
       },
       "Is a directory"},
  };
}

TEST(SaverFailures, each_saver_names_its_file_and_the_system_reason_once) {
  // One key made here serves all rows, so the result does not hang on a key stored for the user
  // running the tests.
  gc::platform::DataKey key{};
  key.fill(7);
  gc::platform::FixedKeyProtection protection(key);
  for (const SaverCase& c : saver_cases()) {
    SCOPED_TRACE(c.saver);
    // A new root for each row keeps the folder that blocks one saver from getting in the way of
    // the next.
    gc::test::TempDir root{"gc-savers"};
    const fs::path target = c.target(root.path());
    // Creates the missing parents too. The child makes the target a non-empty folder, which a
    // plain remove or a rename cannot replace, and its survival is checked after the save.
    fs::create_directories(target / "kept");
    const auto saved = c.save(root.path(), protection);
    // Must stop the test here, since a result that succeeded has no error to read on the next
    // line.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, c.error);
    EXPECT_TRUE(fs::is_directory(target / "kept"));
    // Walks the whole tree, not just the target's folder, so a temporary left in any subfolder is
    // found. A default-constructed iterator marks the end.
    for (auto it = fs::recursive_directory_iterator(root.path()); it != fs::recursive_directory_iterator(); ++it) {
      EXPECT_FALSE(gc::is_temporary_name(it->path().filename().string())) << it->path();
    }
  }
}

}  // namespace
