/*
 * Exercises saving and reading one settings file in a real temporary folder. A save replaces the
 * target and leaves the previous content in a sibling backup; a read falls back to that backup
 * when the target is missing or does not parse. The fixture's tests share the two paths and a
 * manual clock, whose value ends up in the name of a corrupt copy. The later tests repeat the same
 * calls with failing paths, a planted link, competing threads and a child process killed in the
 * middle of its saves.
 */
#include "base/settings_store.hpp"

#include <csignal>
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "base/files.hpp"
#include "base/json.hpp"

namespace fs = std::filesystem;
using gc::read_settings_json;
using gc::write_settings_atomic;
using gc::test::put;
using gc::test::slurp;

namespace {

TEST(SettingsNames, backup_extension_is_replaced_not_appended) {
  struct Case {
    fs::path target, backup;
  };
  // Only the last extension is replaced, so "x.y.json" keeps its ".y". A leading dot belongs to
  // the name, which is why ".hidden" gains ".bak" instead of becoming it, and a lone trailing dot
  // counts as an extension to replace.
  const std::vector<Case> cases = {
      {"imported/rules.json", "imported/rules.bak"},
      {"/d/x.y.json", "/d/x.y.bak"},
      {"/d/name", "/d/name.bak"},
      {"/d/.hidden", "/d/.hidden.bak"},
      {"/d/.hidden.json", "/d/.hidden.bak"},
      {"/d/trailing.", "/d/trailing.bak"},
      // Two targets that differ only in extension share their backup.
      {"/d/a.json", "/d/a.bak"},
      {"/d/a.jsonl", "/d/a.bak"},
      {"rules.json", "rules.bak"},
  };
  for (const Case& c : cases) EXPECT_EQ(gc::settings_backup_path(c.target), c.backup) << c.target;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before the two paths below: members are initialised in declaration order,
  // and both paths are built from this folder.
  gc::test::TempDir dir_{"gc-app"};
  fs::path target_ = dir_ / "imported" / "rules.json";
  fs::path backup_ = dir_ / "imported" / "rules.bak";
  gc::ManualClock clock_{1700000000123};

  // Sorted because a directory iterator promises no order. Tests compare the whole list, so a
  // leftover temporary fails them too. The target's folder must exist, or the iterator throws.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(target_.parent_path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SettingsStoreTest, first_save_creates_folder_and_file_without_backup) {
  ASSERT_TRUE(write_settings_atomic(target_, R"({"a":1})", gc::decodes_as_json, clock_));
  EXPECT_EQ(slurp(target_), R"({"a":1})");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"rules.json"});
}

TEST_F(SettingsStoreTest, second_save_keeps_the_first_content_in_the_backup) {
  ASSERT_TRUE(write_settings_atomic(target_, R"({"v":1})", gc::decodes_as_json, clock_));
  ASSERT_TRUE(write_settings_atomic(target_, R"({"v":2})", gc::decodes_as_json, clock_));
  EXPECT_EQ(slurp(target_), R"({"v":2})");
  EXPECT_EQ(slurp(backup_), R"({"v":1})");
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"rules.bak", "rules.json"}));
  EXPECT_EQ(*read_settings_json(target_), gc::json::Value({{"v", 2}}));
}

TEST_F(SettingsStoreTest, unreadable_target_is_read_from_the_backup_and_the_read_writes_nothing) {
  struct Case {
    const char* what;
    std::optional<std::string> target;  // nullopt: no target file
  };
  // Each text is refused for a different reason. The nesting case sits one level past the limit:
  // 128 brackets fail here, while 127 are accepted in the next test.
  const std::vector<Case> cases = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"half written", R"({"rules":[{"id":1,)"},
      {"text after the value", R"({"v":9} {"v":10})"},
      {"not UTF-8", "{\"v\":\"\xFF\"}"},
      {"leading byte-order mark", "\xEF\xBB\xBF{\"v\":9}"},
      {"nested 128 deep", std::string(128, '[') + std::string(128, ']')},
  };
  const std::string backup = R"({"from":"backup"})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from an empty folder keeps the cases independent of their order.
    fs::remove_all(target_.parent_path());
    if (c.target) put(target_, *c.target);
    put(backup_, backup);
    // Taken before the read and compared after it, so a read that repaired the target or left a
    // file behind would show up.
    auto before = folder_names();
    auto value = read_settings_json(target_);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, gc::json::Value({{"from", "backup"}}));
    EXPECT_EQ(folder_names(), before);
    if (c.target) {
      EXPECT_EQ(slurp(target_), *c.target);
    }
    // Without a backup there is nothing to read.
    fs::remove(backup_);
    EXPECT_FALSE(read_settings_json(target_));
  }
}

TEST_F(SettingsStoreTest, readable_target_wins_and_limits_hold_at_their_edge) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"surrounding white space", " \t\r\n{\"v\":1}\r\n\t "},
      {"nested 127 deep", std::string(127, '[') + std::string(127, ']')},
      {"a bare value", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(target_, c.text);
    put(backup_, R"({"from":"backup"})");
    auto value = read_settings_json(target_);
    ASSERT_TRUE(value);
    // Any value other than the backup's proves that the target itself was read, so the cases need
    // no expected value of their own.
    EXPECT_NE(*value, gc::json::Value({{"from", "backup"}}));
  }
}

TEST_F(SettingsStoreTest, saving_over_a_damaged_target_keeps_it_as_corrupt_copy_and_backup) {
  gc::test::process_log_file();
  const std::string damaged = R"({"rules":[{"id":)";
  put(target_, damaged);
  put(backup_, R"({"v":"good old"})");
  ASSERT_TRUE(write_settings_atomic(target_, R"({"v":"new"})", gc::decodes_as_json, clock_));
  EXPECT_EQ(slurp(target_), R"({"v":"new"})");
  // The backup takes whatever the target held, even text that does not parse, and so loses "good
  // old". The separate corrupt copy matters because the next save overwrites the backup again.
  EXPECT_EQ(slurp(backup_), damaged);
  // The name is the target's full file name, ".corrupt-" and the clock's reading, which the manual
  // clock makes predictable.
  const fs::path kept = dir_ / "imported" / "rules.json.corrupt-1700000000123";
  EXPECT_EQ(slurp(kept), damaged);
  EXPECT_EQ(*read_settings_json(target_), gc::json::Value({{"v", "new"}}));
  const auto lines = gc::test::process_log_lines_with("rules.json.corrupt-1700000000123");
  ASSERT_EQ(lines.size(), 1u);
  // The file's name, never its folder (the user's home).
  EXPECT_NE(lines[0].find(R"("msg":"kept undecodable rules.json as rules.json.corrupt-1700000000123 before replacing it")"),
            std::string::npos);
  EXPECT_NE(lines[0].find(R"("source":"settings")"), std::string::npos);

  // A sound target makes no corrupt copy.
  clock_.advance(1);
  // The clock has moved on by one, so an unwanted second copy would end in 124 and could not hide
  // behind the existing 123 file.
  ASSERT_TRUE(write_settings_atomic(target_, R"({"v":"newer"})", gc::decodes_as_json, clock_));
  EXPECT_FALSE(fs::exists(dir_ / "imported" / "rules.json.corrupt-1700000000124"));
}

TEST_F(SettingsStoreTest, failures_leave_the_target_and_no_temporary_and_say_the_reason_only) {
  // The target is a folder: the rename over it fails.
  fs::create_directories(target_ / "inside");
  put(target_ / "inside" / "keep.txt", "kept");
  auto r = write_settings_atomic(target_, R"({"v":1})", gc::decodes_as_json, clock_);
  ASSERT_FALSE(r);
  // The system's own text for renaming a file onto a folder, with no path added to it.
  EXPECT_EQ(r.error().message, "Is a directory");
  EXPECT_EQ(slurp(target_ / "inside" / "keep.txt"), "kept");
  // The target alone in the listing shows that the failed save removed its temporary.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"rules.json"});

  // The parent folder cannot be created: it would lie below a file.
  put(dir_ / "plain-file", "x");
  auto below_file = write_settings_atomic(dir_ / "plain-file" / "rules.json", "{}", gc::decodes_as_json, clock_);
  ASSERT_FALSE(below_file);
  EXPECT_EQ(below_file.error().message, "Not a directory");
  EXPECT_EQ(slurp(dir_ / "plain-file"), "x");
}

TEST_F(SettingsStoreTest, a_planted_temporary_or_link_is_never_written_through) {
  put(target_, R"({"v":"before"})");
  put(dir_ / "elsewhere", "untouched");
  // What an older build's fixed temporary name would have been, now a link out of the folder.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "imported" / "rules.tmp");
  ASSERT_TRUE(write_settings_atomic(target_, R"({"v":"after"})", gc::decodes_as_json, clock_));
  EXPECT_EQ(slurp(target_), R"({"v":"after"})");
  // Had the save opened the planted name for writing, the new content would have landed in this
  // file through the link.
  EXPECT_EQ(slurp(dir_ / "elsewhere"), "untouched");
  EXPECT_EQ(slurp(backup_), R"({"v":"before"})");
}

TEST_F(SettingsStoreTest, concurrent_saves_of_one_target_all_succeed_and_reads_see_whole_files) {
  // The two texts differ in both letter and length, so a file that is cut short or mixed from both
  // equals neither of them.
  const std::string a = R"({"v":")" + std::string(32 * 1024, 'a') + R"("})";
  const std::string b = R"({"v":")" + std::string(48 * 1024, 'b') + R"("})";
  // A first save before the threads start means the reader has a whole file to find from its first
  // pass; a missing target would be counted as torn.
  ASSERT_TRUE(write_settings_atomic(target_, a, gc::decodes_as_json, clock_));
  std::atomic<int> failures{0}, torn{0};
  std::atomic<bool> done{false};
  auto saver = [&](const std::string& text) {
    for (int i = 0; i < 200; ++i)
      if (!write_settings_atomic(target_, text, gc::decodes_as_json, clock_)) ++failures;
  };
  std::thread reader([&] {
    while (!done.load()) {
      // Compares the target's raw bytes, because the settings read below could fall back to the
      // backup and hide a torn target.
      const std::string text = slurp(target_);
      if (text != a && text != b) ++torn;
      if (!read_settings_json(target_)) ++torn;
    }
  });
  std::thread one(saver, a), two(saver, b);
  one.join();
  two.join();
  // Set only after both savers have joined, so the reader keeps checking for as long as saves are
  // running.
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // After 401 saves only the target and its backup remain, so no save left its temporary behind.
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"rules.bak", "rules.json"}));
}

// A process killed at any point of a save loop never leaves a target that does not parse.
TEST_F(SettingsStoreTest, kill_during_save_loop_never_leaves_an_unreadable_target) {
  const std::string padding(256 * 1024, 'p');  // large enough that a kill often lands inside a write
  constexpr int kRounds = 6, kSavesBeforeKill = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      // The child reports a number only after the save carrying it has returned, so whatever the
      // parent reads from the pipe is known to be complete on disk.
      for (uint32_t i = 0; i < 1'000'000; ++i) {
        const std::string text = "{\"round\":" + std::to_string(round) + ",\"i\":" + std::to_string(i) +
                                 ",\"pad\":\"" + padding + "\"}";
        // _exit ends the child on the spot; returning from the test would let a second copy of the
        // test runner carry on. The codes 2 and 3 tell a failed save from a failed pipe write.
        if (!write_settings_atomic(target_, text, gc::decodes_as_json)) ::_exit(2);
        if (::write(pipe_fds[1], &i, sizeof i) != sizeof i) ::_exit(3);
      }
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // With the parent's own write end closed, read returns 0 if the child ends early instead of
    // blocking for good. Twenty numbers counted from 0 leave 19 in last.
    uint32_t seen = 0, last = 0;
    while (seen < kSavesBeforeKill && ::read(pipe_fds[0], &last, sizeof last) == sizeof last) ++seen;
    ASSERT_EQ(seen, static_cast<uint32_t>(kSavesBeforeKill));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe_fds[0]);
    // Proves the child died by the signal while still saving, and did not leave through one of its
    // _exit calls.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The target itself parses, without help from the backup, and holds a completed save of this round.
    auto target = gc::json::json_from_text(slurp(target_));
    ASSERT_TRUE(target);
    // The rounds share one folder, so a target left over from the previous round would be caught
    // here.
    EXPECT_EQ((*target)["round"], round);
    // Not an equality: the child may finish more saves between the last number read and the kill.
    // With last at 19, the target may hold 19 or more, but nothing older.
    EXPECT_GE((*target)["i"].get<uint32_t>(), last);
    auto backup = gc::json::json_from_text(slurp(backup_));
    EXPECT_TRUE(backup) << "the backup is a copy of an earlier complete target";
  }
  // What the kills left is only ever the layer's own temporaries, and the start-up sweep removes them all.
  for (const std::string& name : folder_names()) {
    // A killed child cannot clean up after itself, so files besides these two may remain, provided
    // their names are recognised as temporaries.
    if (name == "rules.json" || name == "rules.bak") continue;
    EXPECT_TRUE(gc::is_temporary_name(name)) << name;
  }
  // The sweep is given the folder above the one that holds the settings, so it has to descend to
  // find the leftovers.
  gc::remove_stray_temporaries(dir_.path());
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"rules.bak", "rules.json"}));
}

}  // namespace
