// A settings file that is there but does not read as its record: its getter answers the record's defaults, never
// the stored value of the wrong type, and the file is named once on standard output, in the crash log and, after
// the page's next call, on the dashboard's activity feed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/alerts_test_support.hpp"
#include "app/dashboard_events.hpp"
#include "commands/command_table.hpp"
#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "fake_host.hpp"

namespace gc::commands {
namespace {

using alerts::testing::write_text;

// Asks each getter twice over a damaged file and compares both answers with what the same command
// says in an empty folder, so the table needs no default values of its own. A row names the file,
// the command with its arguments and the contents to try. After the two calls the test counts what
// reached standard output, the crash log and the dashboard sink. A file may appear in several
// rows, since many commands read their own section of `commands.json`.
struct Getter {
  const char* file;  // below imported/
  const char* command;
  json::Value args;
  std::vector<const char*> unreadable;
};

// Builds a host and dispatcher for this one call, which is enough for the defaults; the calls over
// a damaged file need a pair that lives through both.
Answer ask(const std::filesystem::path& root, const Getter& g) {
  testing::FakeHost host(root);
  Dispatcher dispatcher(build_command_table(), host);
  return testing::call_and_wait(dispatcher, g.command, g.args);
}

TEST(UnreadableSettings, getters_answer_the_defaults_and_the_file_is_named_once) {
  // The wrong shape depends on the record: an array for most files, but an object for
  // `markers.json`, `analytics.json` and `sounds.json`, which hold lists. In `commands.json` a
  // single bad section is enough, such as `{"loyalty":"x"}` for `get_loyalty`.
  const std::vector<Getter> getters = {
      {"sync.json", "get_alert_sync", json::Value::object(), {"[1,2,3]", R"({"enabled":"yes"})", "{not json"}},
      {"moderation.json", "get_moderation", json::Value::object(), {"[1,2,3]", R"({"words":"w"})", "{x"}},
      {"chatmod.json", "get_chatmod", json::Value::object(), {"[1,2,3]", R"({"enabled":"yes"})"}},
      {"powertts.json", "get_power_tts", json::Value::object(), {"[1,2,3]", "{x"}},
      {"tts.json", "get_readout_voice", json::Value::object(), {"[1,2,3]", R"({"volume":"loud"})"}},
      {"audio.json", "get_master_volume", json::Value::object(), {"[1,2,3]", R"({"master":"50"})"}},
      {"overlays/goals.json", "get_overlay_config", json::Value{{"name", "goals"}}, {"[1,2,3]", R"("text")", "{x"}},
      {"overlays/counter.json", "get_overlay_config", json::Value{{"name", "counter"}}, {"[1,2,3]", R"({"stream":"1"})"}},
      {"markers.json", "get_markers", json::Value::object(), {R"({"a":1})", "{x"}},
      {"analytics.json", "get_analytics", json::Value::object(), {R"({"a":1})"}},
      {"sounds.json", "get_sounds", json::Value::object(), {R"({"a":1})", R"([{"id":7}])"}},
      {"obs.json", "get_obs_config", json::Value::object(), {"[1,2,3]", R"({"port":"4455"})"}},
      {"announce.json", "get_announce", json::Value::object(), {"[1,2,3]", R"({"enabled":"yes"})"}},
      {"valorant-provider-status.json", "valorant_provider_status", json::Value::object(),
       {"[1,2,3]", R"("x")", R"({"enabled":"yes"})"}},
      {"giveaway.json", "get_giveaway", json::Value::object(), {"[1,2,3]", R"({"open":"yes"})", "{x"}},
      {"prediction.json", "get_prediction", json::Value::object(),
       {"[1,2,3]", R"({"pots":[1,2,3]})", R"({"winner":"x"})", R"({"total":"9"})"}},
      {"commands.json", "get_commands", json::Value::object(), {"[1,2,3]", R"("x")", "{x"}},
      {"commands.json", "get_loyalty", json::Value::object(), {R"({"loyalty":"x"})", "[1,2,3]"}},
      {"commands.json", "get_shoutout", json::Value::object(), {R"({"shoutout":[1,2,3]})"}},
      {"commands.json", "get_minigames", json::Value::object(), {R"({"minigames":"x"})"}},
      {"commands.json", "get_predictions", json::Value::object(), {R"({"predictions":{"enabled":"yes"}})"}},
      {"commands.json", "get_songrequests", json::Value::object(), {R"({"song_requests":"x"})"}},
      {"commands.json", "get_clips", json::Value::object(), {R"({"clips":[1,2,3]})"}},
      {"commands.json", "get_drops", json::Value::object(), {R"({"drops":"x"})"}},
      {"commands.json", "get_store", json::Value::object(), {R"({"store":"x"})", R"({"store_enabled":"yes"})"}},
  };
  (void)test::process_log_file();
  for (const Getter& g : getters) {
    test::TempDir empty("gc-unreadable-none");
    // With no file there the getter must still succeed; its answer is the yardstick for every
    // content in the row.
    const Answer defaults = ask(empty.path(), g);
    ASSERT_TRUE(defaults.ok) << g.command << ": " << defaults.error;
    for (const char* stored : g.unreadable) {
      const std::string label = std::string(g.command) + " over " + stored;
      test::TempDir root("gc-unreadable");
      write_text(root / "imported" / g.file, stored);
      // The message uses the path below `imported/`, so a nested file is named as
      // `overlays/goals.json`, not `goals.json`.
      const std::string named = std::string("settings file ") + g.file + " could not be read";
      // Counted beforehand because earlier contents and other rows on the same file have already
      // logged this very text.
      const std::size_t logged = test::process_log_lines_with(named).size();
      // Created before the first call and kept outside the inner block, so its payloads can still
      // be read once the host and dispatcher are gone.
      app::RecordingDashboardSink page;
      {
        testing::FakeHost host(root.path());
        Dispatcher dispatcher(build_command_table(), host);
        // The second call gives the activity feed its chance to receive the notice, and would also
        // expose a notice that is repeated on every read.
        for (int call = 0; call < 2; ++call) {
          // Only the first call is captured, as the line is due then. GoogleTest allows one
          // capture at a time, and it is closed before the assertions below can leave the test.
          if (call == 0) ::testing::internal::CaptureStdout();
          const Answer answer = testing::call_and_wait(dispatcher, g.command, g.args);
          if (call == 0) {
            EXPECT_NE(::testing::internal::GetCapturedStdout().find("glowcast: " + named), std::string::npos)
                << label << ": a line on standard output";
          }
          ASSERT_TRUE(answer.ok) << label << ": " << answer.error;
          EXPECT_EQ(answer.json, defaults.json) << label;
        }
      }
      // The `listener` channel can carry other kinds of payload, so only `status` entries are
      // collected; a missing key reads as an empty string.
      std::vector<std::string> fed;
      for (const auto& p : page.payloads("listener"))
        if (p.value("kind", "") == "status") fed.push_back(p.value("text", ""));
      // Exactly one entry after two calls. The test must stop on any other count because `fed[0]`
      // is read next.
      ASSERT_EQ(fed.size(), 1u) << label << ": named once on the activity feed";
      // Only the start and the end are fixed, which leaves the text between them free to vary with
      // the content.
      EXPECT_TRUE(fed[0].starts_with(named)) << fed[0];
      EXPECT_TRUE(fed[0].ends_with("; its defaults are used until it is saved again")) << fed[0];
      EXPECT_EQ(test::process_log_lines_with(named).size(), logged + 1) << label << ": and once in the crash log";
    }
  }
}

}  // namespace
}  // namespace gc::commands
