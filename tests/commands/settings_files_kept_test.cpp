// One rule for every settings file: a file that does not read as its record (it does not parse, or a value has
// another type than the record's) is kept as <name>.corrupt-<unix ms> before a save replaces it; a file that does
// read is replaced without a copy.
#include <functional>

#include <gtest/gtest.h>

#include "alerts/alert_file.hpp"
#include "alerts/alert_sync.hpp"
#include "alerts/overlay_config.hpp"
#include "commands/app_state.hpp"
#include "app/app_test_support.hpp"
#include "bot/giveaway.hpp"
#include "games/counters.hpp"
#include "games/valorant_provider.hpp"
#include "listener/twitch_auth.hpp"
#include "media/spotify_settings.hpp"
#include "media/voice_settings.hpp"
#include "model/message_filter_settings.hpp"
#include "games/game_packs.hpp"
#include "platform/protect/data_protection.hpp"
#include "platform/shell/kept_address.hpp"

namespace gc {
namespace {

namespace fs = std::filesystem;
using test::put;
using test::slurp;

// Puts each sample content in place of a settings file, runs the matching save and then looks at
// the copies beside the file, the crash log and the new content. A row pairs one file with a save
// that rewrites it and two lists of contents, and every content gets its own root. The save
// returns nothing because its GoogleTest assertions report failures themselves. It must write
// something other than every sample in its row, since the test ends by checking that the content
// changed.
struct SettingsFile {
  const char* file;  // relative to imported/
  std::function<void(const fs::path& root)> save;
  std::vector<std::string> unreadable;  // kept before the save
  std::vector<std::string> readable;    // replaced without a copy
};

// Two rows save this same snapshot with the same call, which is expected to write both the overlay
// file and the provider's status file.
json::Value valorant_snapshot() { return json::Value{{"status", "live"}, {"player", "p"}, {"rr", 5}}; }

std::vector<SettingsFile> settings_files() {
  // What counts as readable depends on the record. `{}` will do for `audio.json`, where a missing
  // key is allowed, but not for the loading manifest, which needs `images`. `master` must be a
  // whole number that is not negative, so `"50"`, `-1` and `50.5` all fail. One wrong element
  // spoils a list, as in `["a",1]`, and an empty file is unreadable too. `goals.json` accepts any
  // object but no array or bare string.
  return {
      {"audio.json",
       [](const fs::path& root) { ASSERT_TRUE(media::set_master_volume(root, 50, nullptr)); },
       {"{broken", R"({"master":"50"})", R"({"master":-1})", R"({"master":50.5})", "[50]"},
       {R"({"master":80})", "{}"}},
      {"tts.json",
       [](const fs::path& root) { ASSERT_TRUE(media::set_readout_voice(root, "v1", true, 80)); },
       {"", R"({"voice_id":5})", R"({"enabled":"yes"})", R"({"volume":"100"})"},
       {R"({"enabled":false,"voice_id":null,"volume":100})", R"({"voice_id":"v2"})"}},
      {"moderation.json",
       [](const fs::path& root) { ASSERT_TRUE(model::set_moderation(root, true, "redact", {"word"})); },
       {"{", R"({"words":"word"})", R"({"words":["a",1]})", R"({"mode":1})", R"({"enabled":1})"},
       {R"({"enabled":true,"mode":"skip","words":["a"]})"}},
      {"sync.json",
       [](const fs::path& root) { ASSERT_TRUE(alerts::set_alert_sync(root, true, 3)); },
       {"nul", R"({"seconds":"3"})", R"({"enabled":"true"})", R"("on")"},
       {R"({"enabled":false,"seconds":0})"}},
      {"valorant-provider.json",
       [](const fs::path& root) { ASSERT_TRUE(games::valorant_provider_set_enabled(root, app::Flag(), false, system_clock())); },
       {"{\"enabled\":", R"({"enabled":"no"})", R"({"region":7})", R"({"lockfile":[]})"},
       {R"({"enabled":true,"region":"eu","lockfile":"/x/lockfile"})"}},
      {"overlays/counter.json",
       [](const fs::path& root) { ASSERT_TRUE(games::counter_bump(root, 1)); },
       {"{]", R"({"alltime":"12","stream":1})", R"({"stream":1.5})", R"([1,2])"},
       {R"({"alltime":12,"stream":1,"accent":"#fff"})"}},
      {"overlays/chest-counter.json",
       [](const fs::path& root) { ASSERT_TRUE(games::chest_reset(root, "all")); },
       {R"({"stream":"0"})"},
       {R"({"stream":0,"alltime":4})"}},
      {"overlays/uptime.json",
       [](const fs::path& root) { alerts::set_uptime_started_at(root, 5); },
       {R"({"startedAt":"now"})"},
       {R"({"startedAt":0})"}},
      {"overlays/goals.json",
       [](const fs::path& root) { ASSERT_TRUE(alerts::set_overlay_config(root, "goals", json::Value{{"a", 1}})); },
       {"{x", "[1,2,3]", R"("text")"},
       {R"({"a":"any shape"})"}},
      {"overlays/valorant-rr.json",
       [](const fs::path& root) { games::write_valorant_provider_status(root, valorant_snapshot(), system_clock()); },
       {R"({"rr":"5"})", R"({"player":7})", R"({"updatedAt":"now"})", "[]"},
       {R"({"rr":5,"player":"p","accent":"#fff"})"}},
      {"valorant-provider-status.json",
       [](const fs::path& root) { games::write_valorant_provider_status(root, valorant_snapshot(), system_clock()); },
       {R"({"enabled":"yes"})", R"({"statusCheckedAt":"x"})", R"({"note":1})", "[1]"},
       {R"({"enabled":true,"rr":1})"}},
      {"loading/manifest.json",
       [](const fs::path& root) { (void)games::write_loading_manifest(root); },
       {"{", R"({"images":["a",1]})", R"({})", "[]"},
       {R"({"images":["loading/a.png"]})"}},
      {"../.browser-shell.json",
       [](const fs::path& root) {
         // The row's `../` climbs out of `imported`, so this must be the same path seen from the
         // root. The saved token is 64 times `a` while the readable sample holds `b`, which makes
         // the change visible.
         ASSERT_TRUE(platform::shell::keep_address(root / ".browser-shell.json", {4800, std::string(64, 'a')}));
       },
       {"{", R"({"port":"4800","token":"aa"})", R"({"port":4800})", "[4800]"},
       {R"({"port":4801,"token":")" + std::string(64, 'b') + R"("})"}},
      {"spotify.json",
       [](const fs::path& root) {
         // Saves a client id with no tokens. In the samples `tokens` may be null or a string,
         // while an object, or leaving the key out, makes the file unreadable.
         platform::FixedKeyProtection protection(platform::DataKey{});
         media::save_spotify_settings(media::spotify_settings_path(root), "cid", std::nullopt, protection);
       },
       {"{", R"({"client_id":1,"tokens":null})", R"({"client_id":"c"})", R"({"client_id":"c","tokens":{"x":1}})"},
       {R"({"client_id":"c","tokens":null})", R"({"client_id":"c","tokens":"c2VhbGVk"})"}},
      {"giveaway.json",
       [](const fs::path& root) { ASSERT_TRUE(bot::set_giveaway(root, false, "!enter", "prize", nullptr)); },
       {"{", R"({"open":"yes"})", R"({"keyword":1})", R"({"winner":[]})"},
       {R"({"open":true,"keyword":"!win","prize":"","winner":null})"}},
      {"alerts.json",
       [](const fs::path& root) {
         // The saver takes finished JSON text. An empty list is a valid file and differs from
         // every sample, including the one with alert `a`.
         ASSERT_TRUE(alerts::replace_alerts_file(alerts::alerts_json_path(root), R"({"alerts":[]})"));
       },
       {"{", R"({"alerts":{}})", "[]"},
       {R"({"alerts":[{"id":"a"}]})"}},
      {"../gc-auth.json",
       [](const fs::path& root) {
         // `token_file_path` has to lead to the file the row calls `../gc-auth.json`; otherwise
         // the sample would stay untouched and the last check would fail.
         ASSERT_TRUE(listener::save_twitch_tokens(listener::token_file_path(root), {"access", "refresh"}));
       },
       {"", "{\"access_token\":", R"({"access_token":1,"refresh_token":"r"})"},
       {R"({"access_token":"a","refresh_token":"r"})"}},
  };
}

// Matches on the prefix alone because the time at the end of the name is not known beforehand.
// With the error code, a folder that cannot be opened gives an empty list instead of an exception.
std::vector<fs::path> kept_copies(const fs::path& file) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), ec))
    if (entry.path().filename().string().starts_with(file.filename().string() + ".corrupt-")) out.push_back(entry.path());
  return out;
}

TEST(SettingsFilesKept, a_file_that_does_not_read_as_its_record_is_kept_before_a_save_replaces_it) {
  for (const SettingsFile& f : settings_files()) {
    for (const bool bad : {true, false}) {
      for (const std::string& content : bad ? f.unreadable : f.readable) {
        test::TempDir root("gc-settings-kept");
        // A `..` in the row stays in the path, so `imported` has to exist for it to resolve.
        const fs::path file = root.path() / "imported" / f.file;
        put(file, content);
        const std::string label = std::string(f.file) + " holding " + content;
        const std::string logged = "kept undecodable " + file.filename().string() + " as ";
        // The log belongs to the whole process and keeps lines from earlier contents of the same
        // file, so only the difference counts: if one line is there already, this save must make
        // it two.
        const std::size_t lines_before = test::process_log_lines_with(logged).size();
        // A failed assertion inside the save leaves only its lambda, so the checks below still
        // run.
        f.save(root.path());
        const auto kept = kept_copies(file);
        if (bad) {
          // Stops on any other count, because `kept.front()` below needs an entry.
          ASSERT_EQ(kept.size(), 1u) << label;
          EXPECT_EQ(test::process_log_lines_with(logged).size(), lines_before + 1) << label << ": one crash-log line";
          EXPECT_EQ(slurp(kept.front()), content) << label;
          // Exactly read and write for the owner: the copy may hold tokens, so group and others
          // get no access.
          EXPECT_EQ(fs::status(kept.front()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
              << label;
        } else {
          EXPECT_TRUE(kept.empty()) << label;
        }
        // Checked for readable contents as well; without it, a save that did nothing would pass
        // there, since it leaves no copy either.
        EXPECT_NE(slurp(file), content) << label << ": the save replaced it";
      }
    }
  }
}

}  // namespace
}  // namespace gc
