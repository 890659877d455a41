/*
 * Runs the file layer against a real temporary folder and checks both the returned results and
 * what lies on disk afterwards. New content is first written to a temporary beside its target and
 * then takes the target's name, so several tests also list the folder for leftovers. The later
 * tests cover what builds on this: recognising and sweeping up stray temporaries, keeping a copy
 * of a settings file that no longer decodes, and the table of locks held per path.
 */
#include "base/files.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "common/file_support.hpp"
#include "common/temp_dir.hpp"

namespace fs = std::filesystem;
using gc::test::put;
using gc::test::slurp;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    // lstat examines the entry itself, so a link would show its own mode and not that of its
    // target. The mask below removes the file type bits and leaves the permissions.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // Everything in the folder except `keep`: leftovers of a write.
  std::vector<std::string> others(const std::string& keep) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted for comparison with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  gc::test::TempDir tmp_{"gc-files"};
  fs::path dir_ = tmp_.path();
};

TEST_F(FilesTest, read_file_returns_bytes_including_nul_and_invalid_utf8) {
  // The length is explicit because a string built from the bare literal would end at the NUL,
  // after one byte.
  const std::string bytes("a\0b\xff\n", 5);
  ASSERT_TRUE(gc::write_file_atomic(dir_ / "f", bytes));
  EXPECT_EQ(slurp(dir_ / "f"), bytes);
}

// The layer gives the system's reason only; the owner of a file names it. No error carries a folder.
TEST_F(FilesTest, errors_are_the_system_reason_only) {
  put(dir_ / "plain-file", "x");
  fs::create_directories(dir_ / "a-folder" / "inside");
  struct Case {
    const char* what;
    gc::Result<void> result;
    const char* message;
  };
  // Reduces results that carry different values to success or error, so that one table can hold
  // them all.
  auto as_void = [](const auto& r) -> gc::Result<void> {
    if (r) return {};
    return std::unexpected(r.error());
  };
  // The calls run in row order while the table is built, before the first check. A failing call
  // must therefore leave alone what later rows depend on, such as a-folder, which is first the
  // target of a write and then of a removal.
  const std::vector<Case> cases = {
      {"read a missing file", as_void(gc::read_file(dir_ / "missing.json")), "No such file or directory"},
      {"read a folder", as_void(gc::read_file(dir_)), "Is a directory"},
      {"replace a folder", gc::write_file_atomic(dir_ / "a-folder", "x"), "Is a directory"},
      {"replace in a missing folder", gc::write_file_atomic(dir_ / "no" / "s.json", "x"), "No such file or directory"},
      {"create below a file", gc::create_folders(dir_ / "plain-file" / "sub"), "Not a directory"},
      {"create a new file in a missing folder", as_void(gc::create_new_file(dir_ / "no" / "k", "x")),
       "No such file or directory"},
      {"copy a missing file", gc::copy_file_atomic(dir_ / "missing", dir_ / "copy"), "No such file or directory"},
      {"remove a folder", gc::remove_file_if_present(dir_ / "a-folder"), "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().message, c.message);
  }
  // Nothing was left behind by the failed writes, and the folder is untouched.
  EXPECT_TRUE(fs::is_directory(dir_ / "a-folder" / "inside"));
  EXPECT_EQ(others("a-folder"), std::vector<std::string>{"plain-file"});
  // A file that is already missing counts as removed, unlike the folder in the table, which is an
  // error.
  EXPECT_TRUE(gc::remove_file_if_present(dir_ / "missing"));
}

TEST_F(FilesTest, atomic_write_replaces_whole_and_leaves_no_temporary) {
  ASSERT_TRUE(gc::write_file_atomic(dir_ / "s.json", "first content, longer"));
  ASSERT_TRUE(gc::write_file_atomic(dir_ / "s.json", "second"));
  EXPECT_EQ(slurp(dir_ / "s.json"), "second");
  EXPECT_TRUE(others("s.json").empty());
}

TEST_F(FilesTest, atomic_write_replaces_a_link_instead_of_writing_through_it) {
  put(dir_ / "elsewhere", "untouched");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "s.json");
  // The new file takes over the name s.json, which replaces the link itself. Opening that name for
  // writing would have followed the link and changed elsewhere.
  ASSERT_TRUE(gc::write_file_atomic(dir_ / "s.json", "new"));
  EXPECT_FALSE(fs::is_symlink(dir_ / "s.json"));
  EXPECT_EQ(slurp(dir_ / "s.json"), "new");
  EXPECT_EQ(slurp(dir_ / "elsewhere"), "untouched");
}

TEST_F(FilesTest, private_files_are_0600_whatever_the_umask_and_earlier_mode) {
  put(dir_ / "token.bin", "old");
  ::chmod((dir_ / "token.bin").c_str(), 0644);
  // With a umask of 0 nothing is masked off, so 0600 has to come from the layer itself. The umask
  // belongs to the whole process, so it is restored before the assertions, which can leave the
  // test early.
  const mode_t old_umask = ::umask(0);
  auto atomic = gc::write_file_atomic(dir_ / "token.bin", "secret", gc::private_file());
  auto created = gc::create_new_file(dir_ / "key.bin", "key", gc::private_file());
  ::umask(old_umask);
  ASSERT_TRUE(atomic);
  ASSERT_TRUE(created && *created);
  EXPECT_EQ(mode_of(dir_ / "token.bin"), 0600u);
  EXPECT_EQ(mode_of(dir_ / "key.bin"), 0600u);
}

TEST_F(FilesTest, create_new_file_never_replaces_what_is_there) {
  auto first = gc::create_new_file(dir_ / "key.bin", "first");
  ASSERT_TRUE(first && *first);
  // The answer has two levels: the result tells of errors, and the bool inside tells whether this
  // call made the file. A name that is already taken is a success holding false.
  auto second = gc::create_new_file(dir_ / "key.bin", "second");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(slurp(dir_ / "key.bin"), "first");
  // A link planted under the name is neither followed nor replaced.
  fs::create_symlink(dir_ / "target", dir_ / "planted");
  // The link points at nothing, so following it would create target. The name counts as taken even
  // though nothing can be read through it.
  auto planted = gc::create_new_file(dir_ / "planted", "x");
  ASSERT_TRUE(planted);
  EXPECT_FALSE(*planted);
  EXPECT_FALSE(fs::exists(dir_ / "target"));
  EXPECT_EQ(others("key.bin"), std::vector<std::string>{"planted"});
}

TEST_F(FilesTest, pending_file_is_removed_unless_committed) {
  put(dir_ / "s.json", "old");
  {
    // The new content lies complete under the temporary name while s.json still has the old text.
    // Leaving the block without a commit removes the temporary and keeps the target.
    auto pending = gc::write_pending_file(dir_ / "s.json", "dropped");
    ASSERT_TRUE(pending);
    EXPECT_TRUE(gc::is_temporary_name(pending->temporary().filename().string()));
    EXPECT_EQ(slurp(pending->temporary()), "dropped");
  }
  EXPECT_EQ(slurp(dir_ / "s.json"), "old");
  EXPECT_TRUE(others("s.json").empty());
  auto pending = gc::write_pending_file(dir_ / "s.json", "kept");
  ASSERT_TRUE(pending);
  // pending is still alive during the checks below, so it is the commit that clears the temporary
  // name, not the destructor.
  ASSERT_TRUE(pending->commit());
  EXPECT_EQ(slurp(dir_ / "s.json"), "kept");
  EXPECT_TRUE(others("s.json").empty());
}

TEST_F(FilesTest, create_folders_makes_parents_and_accepts_existing) {
  ASSERT_TRUE(gc::create_folders(dir_ / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
  EXPECT_TRUE(gc::create_folders(dir_ / "a" / "b"));
}

TEST(TemporaryNames, only_the_layers_own_form_counts) {
  struct Case {
    const char* name;
    bool temporary;
  };
  // The form is a non-empty name, a dot, twelve lower-case hex digits and .tmp at the very end.
  // The check has to be strict because remove_stray_temporaries deletes by name, and user.tmp must
  // survive it.
  const std::vector<Case> cases = {
      {"rules.json.0123456789ab.tmp", true},
      {"x.abcdefabcdef.tmp", true},
      {"rules.tmp", false},                     // a name of the user's, or of an older build
      {"rules.json.0123456789AB.tmp", false},   // upper case is never written
      {"rules.json.0123456789a.tmp", false},    // eleven digits
      {"rules.json-0123456789ab.tmp", false},   // no dot before the digits
      {".0123456789ab.tmp", false},             // nothing before them
      {"rules.json.0123456789ab.tmp.bak", false},
  };
  for (const Case& c : cases) EXPECT_EQ(gc::is_temporary_name(c.name), c.temporary) << c.name;
  EXPECT_TRUE(gc::is_temporary_name(gc::temporary_name_for("/d/rules.json").filename().string()));
  EXPECT_EQ(gc::temporary_name_for("/d/rules.json").parent_path(), fs::path("/d"));
  // Two calls for the same target give different names, so overlapping writes do not share a
  // temporary.
  EXPECT_NE(gc::temporary_name_for("/d/rules.json"), gc::temporary_name_for("/d/rules.json"));
}

TEST_F(FilesTest, stray_temporaries_are_removed_below_the_folder_and_nothing_else) {
  put(dir_ / "imported" / "rules.json.0123456789ab.tmp", "half");
  put(dir_ / "imported" / "overlays" / "x.json.aaaaaaaaaaaa.tmp", "half");
  put(dir_ / "imported" / "rules.json", "kept");
  put(dir_ / "imported" / "user.tmp", "the user's own");
  put(dir_ / "outside" / "y.json.bbbbbbbbbbbb.tmp", "not below the folder");
  fs::create_directories(dir_ / "data");
  // After the move, outside lies beside data, and the link created below is the only way to reach
  // it from there.
  fs::rename(dir_ / "imported", dir_ / "data" / "imported");
  // A link to a folder outside is not followed.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "data" / "link-out");
  // The two removed files lie at different depths, so the sweep has to descend into subfolders.
  // The last check shows that a missing folder counts as nothing to remove.
  EXPECT_EQ(gc::remove_stray_temporaries(dir_ / "data"), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "imported" / "rules.json.0123456789ab.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "imported" / "overlays" / "x.json.aaaaaaaaaaaa.tmp"));
  EXPECT_EQ(slurp(dir_ / "data" / "imported" / "rules.json"), "kept");
  EXPECT_EQ(slurp(dir_ / "data" / "imported" / "user.tmp"), "the user's own");
  EXPECT_TRUE(fs::exists(dir_ / "outside" / "y.json.bbbbbbbbbbbb.tmp"));
  EXPECT_EQ(gc::remove_stray_temporaries(dir_ / "missing"), 0u);
}

class KeepAside : public FilesTest {};

TEST_F(KeepAside, an_undecodable_file_is_copied_private_before_a_save_and_a_sound_one_is_not) {
  const fs::path file = dir_ / "obs.json";
  put(file, "{\"password\":\"in the clear\"");
  ::chmod(file.c_str(), 0644);
  gc::ManualClock clock(1700000000999);
  // Text decodes when it ends in a closing brace: the file written above lacks one, and both saved
  // texts have it.
  auto decodes = [](std::string_view text) { return !text.empty() && text.back() == '}'; };
  // The save would destroy the only copy of a file that cannot be decoded, so the old bytes are
  // first copied to a name ending in the clock's milliseconds. The copy is 0600 although the
  // source was 0644, since it can hold a password.
  ASSERT_TRUE(gc::save_settings_file(file, "{}", decodes, clock));
  const fs::path kept = dir_ / "obs.json.corrupt-1700000000999";
  EXPECT_EQ(slurp(kept), "{\"password\":\"in the clear\"");
  EXPECT_EQ(mode_of(kept), 0600u);
  EXPECT_EQ(slurp(file), "{}");
  // One millisecond later a second copy would get a name of its own, so the listing below would
  // reveal it.
  clock.advance(1);
  ASSERT_TRUE(gc::save_settings_file(file, "{ }", decodes, clock));
  EXPECT_EQ(others("obs.json"), std::vector<std::string>{"obs.json.corrupt-1700000000999"});
  // A missing file or a folder in its place keeps nothing.
  EXPECT_FALSE(gc::keep_undecodable_file(dir_ / "absent.json", decodes, clock));
}

// The locks of paths no longer held are gone: saving one new file after another (media downloads, kept-aside
// copies) leaves the table as it was, while a held lock is shared by every holder of its path.
TEST(FileLockTable, a_path_lock_goes_with_its_last_holder) {
  gc::test::TempDir dir{"gc-file-lock"};
  // Measured instead of assumed to be 0, so locks held elsewhere in the process do not disturb the
  // comparison.
  const std::size_t before = gc::file_locks_held();
  {
    // One thread takes the same path three times without blocking, so the lock must be re-entrant.
    // The spelling through sub/.. resolves to the same file although sub does not exist. That
    // makes one table entry for a.json and one for b.json.
    gc::FileLock first(dir.path() / "a.json");
    gc::FileLock again(dir.path() / "a.json");
    gc::FileLock same(dir.path() / "sub" / ".." / "a.json");
    gc::FileLock other(dir.path() / "b.json");
    EXPECT_EQ(gc::file_locks_held(), before + 2);
  }
  EXPECT_EQ(gc::file_locks_held(), before);
  // Fifty different paths are written, so entries left behind would raise the count.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(gc::write_file_atomic(dir.path() / ("m" + std::to_string(i)), "x"));
  EXPECT_EQ(gc::file_locks_held(), before);
}

}  // namespace
