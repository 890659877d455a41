// Settings reads and appends inside the data root never follow a symbolic link out of it: a link planted there
// would otherwise hand the program (and the dashboard) another file, or have the crash log and the session log
// write into one.
#include "base/settings_root.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/crash_log.hpp"
#include "base/files.hpp"
#include "base/line_log.hpp"
#include "base/settings_store.hpp"
#include "common/temp_dir.hpp"

namespace gc {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RootedFiles : ::testing::Test {
  test::TempDir root{"gc-rooted"};
  test::TempDir outside{"gc-outside"};
  fs::path previous;
  void SetUp() override {
    put(outside / "secret.json", R"({"from":"outside"})");
    put(outside / "folder" / "spotify.json", R"({"from":"outside folder"})");
    put(root / "imported" / "inner.json", R"({"from":"inside"})");
    previous = set_settings_root(root.path());
  }
  void TearDown() override { (void)set_settings_root(previous); }
};

TEST_F(RootedFiles, reads_refuse_links_that_leave_the_data_root_and_follow_the_others) {
  fs::create_symlink(outside / "secret.json", root / "imported" / "sounds.json");
  fs::create_symlink(outside / "secret.json", root / "gc-auth.json");
  fs::create_symlink(root / "imported" / "inner.json", root / "imported" / "rules.json");
  fs::create_symlink("../../" + outside.path().filename().string() + "/secret.json", root / "imported" / "relative.json");
  fs::create_symlink(outside / "folder", root / "imported" / "linked");
  fs::create_symlink(outside / "secret.json", outside / "picked.json");
  struct Case {
    fs::path file;
    const char* text;  // what the read answers; empty: refused
  };
  const std::vector<Case> cases = {
      {root / "imported" / "sounds.json", ""},
      {root / "gc-auth.json", ""},
      {root / "imported" / "relative.json", ""},
      {root / "imported" / "linked" / "spotify.json", ""},
      {root / "imported" / "rules.json", R"({"from":"inside"})"},
      {root / "imported" / "inner.json", R"({"from":"inside"})"},
      {outside / "picked.json", R"({"from":"outside"})"},  // a file the streamer picked: not a settings read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    auto read = read_file(c.file);
    if (*c.text) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, c.text);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.file.filename().string() + " is a link out of the data root");
      EXPECT_EQ(read_settings_json(c.file), std::nullopt);
    }
  }
  (void)set_settings_root({});
  EXPECT_TRUE(read_file(root / "imported" / "sounds.json")) << "no root set: nothing is checked";
}

TEST_F(RootedFiles, appends_never_write_through_a_link_out_of_the_data_root) {
  fs::create_symlink(outside / "secret.json", root / "imported" / "crash-log.jsonl");
  fs::create_symlink(outside / "secret.json", root / "imported" / "session-log.jsonl");
  CrashLog(root / "imported" / "crash-log.jsonl").append("test", "planted");
  append_line_capped(root / "imported" / "session-log.jsonl", R"({"planted":1})", {1000, 10});
  EXPECT_EQ(slurp(outside / "secret.json"), R"({"from":"outside"})");

  // A log of its own is appended as before.
  CrashLog(root / "imported" / "own-log.jsonl").append("test", "kept");
  EXPECT_NE(slurp(root / "imported" / "own-log.jsonl").find(R"("msg":"kept")"), std::string::npos);
}

}  // namespace
}  // namespace gc
