// The start-up scan names each settings file that is there but does not read, the sign-ins included: those are
// checked for their JSON's shape alone, and nothing of what they hold reaches standard output or the crash log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "program/startup_program.hpp"

namespace gc::app {
namespace {

struct Stored {
  const char* file;  // below the data root
  const char* text;
  const char* named;  // as the line names it; empty when the file reads
};

TEST(StartupUnreadableSettings, each_file_that_does_not_read_is_named_without_what_it_holds) {
  const std::vector<Stored> cases = {
      {"gc-auth.json", "[1,2,3]", "gc-auth.json"},
      {"gc-auth.json", R"({"access_token":"tok-secret-1","refresh_token":7})", "gc-auth.json"},
      {"gc-auth.json", R"({"access_token":"tok-secret-1"})", "gc-auth.json"},
      {"gc-auth.json", R"({"access_token":"tok-secret-1","refresh_token":"tok-secret-2"})", ""},
      {"imported/spotify.json", R"("x")", "spotify.json"},
      {"imported/spotify.json", R"({"client_id":"c","tokens":7})", "spotify.json"},
      {"imported/spotify.json", R"({"client_id":"c","tokens":{"access_token":"tok-secret-1"}})", "spotify.json"},
      {"imported/spotify.json", R"({"client_id":"c","tokens":"tok-secret-1"})", ""},  // sealed: never opened here
      {"imported/spotify.json", R"({"client_id":"c","tokens":null})", ""},
      {"imported/commands.json", "[1,2,3]", "commands.json"},
      {"imported/giveaway.json", R"({"open":"yes"})", "giveaway.json"},
      {"imported/prediction.json", R"({"pots":[1,2,3]})", "prediction.json"},
  };
  (void)test::process_log_file();
  for (const Stored& c : cases) {
    const std::string label = std::string(c.file) + " holding " + c.text;
    test::TempDir root("gc-startup-unreadable");
    test::put(root / c.file, c.text);
    const std::size_t logged = test::process_log_lines_with("tok-secret").size();
    ::testing::internal::CaptureStdout();
    name_unreadable_settings(root.path());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = std::string("glowcast: settings file ") + c.named + " could not be read";
    if (*c.named) {
      EXPECT_NE(out.find(line), std::string::npos) << label << ": " << out;
    } else {
      EXPECT_EQ(out.find("could not be read"), std::string::npos) << label << ": " << out;
    }
    EXPECT_EQ(out.find("tok-secret"), std::string::npos) << label;
    EXPECT_EQ(test::process_log_lines_with("tok-secret").size(), logged) << label;
    EXPECT_EQ(test::slurp(root / c.file), c.text) << label << ": read, never replaced";
  }
}

}  // namespace
}  // namespace gc::app
