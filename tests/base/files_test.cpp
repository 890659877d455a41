#include "base/files.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  static std::string slurp(const fs::path& p) {
    auto r = gc::read_file(p);
    return r ? *r : "<unreadable>";
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // Everything in the folder except `keep`: leftovers of a write.
  std::vector<std::string> others(const std::string& keep) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    return names;
  }
  gc::test::TempDir tmp_{"gc-files"};
  fs::path dir_ = tmp_.path();
};

TEST_F(FilesTest, read_file_returns_bytes_including_nul_and_invalid_utf8) {
  const std::string bytes("a\0b\xff\n", 5);
  ASSERT_TRUE(gc::write_file(dir_ / "f", bytes));
  EXPECT_EQ(slurp(dir_ / "f"), bytes);
}

TEST_F(FilesTest, read_file_errors_name_the_path) {
  auto missing = gc::read_file(dir_ / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing.json"), std::string::npos);
  auto folder = gc::read_file(dir_);
  ASSERT_FALSE(folder);
}

TEST_F(FilesTest, write_file_truncates_longer_content) {
  ASSERT_TRUE(gc::write_file(dir_ / "f", "a long first content"));
  ASSERT_TRUE(gc::write_file(dir_ / "f", "short"));
  EXPECT_EQ(slurp(dir_ / "f"), "short");
}

TEST_F(FilesTest, atomic_write_replaces_whole_and_leaves_no_temporary) {
  ASSERT_TRUE(gc::write_file_atomic(dir_ / "s.json", "first content, longer"));
  ASSERT_TRUE(gc::write_file_atomic(dir_ / "s.json", "second"));
  EXPECT_EQ(slurp(dir_ / "s.json"), "second");
  EXPECT_TRUE(others("s.json").empty());
}

TEST_F(FilesTest, atomic_write_replaces_a_link_instead_of_writing_through_it) {
  ASSERT_TRUE(gc::write_file(dir_ / "elsewhere", "untouched"));
  fs::create_symlink(dir_ / "elsewhere", dir_ / "s.json");
  ASSERT_TRUE(gc::write_file_atomic(dir_ / "s.json", "new"));
  EXPECT_FALSE(fs::is_symlink(dir_ / "s.json"));
  EXPECT_EQ(slurp(dir_ / "s.json"), "new");
  EXPECT_EQ(slurp(dir_ / "elsewhere"), "untouched");
}

TEST_F(FilesTest, private_files_are_0600_whatever_the_umask_and_earlier_mode) {
  for (const char* name : {"token.bin", "plain.bin"}) {
    ASSERT_TRUE(gc::write_file(dir_ / name, "old"));
    ::chmod((dir_ / name).c_str(), 0644);
  }
  const mode_t old_umask = ::umask(0);
  auto atomic = gc::write_file_atomic(dir_ / "token.bin", "secret", gc::private_file());
  auto plain = gc::write_file(dir_ / "plain.bin", "secret", gc::private_file());
  ::umask(old_umask);
  ASSERT_TRUE(atomic);
  ASSERT_TRUE(plain);
  EXPECT_EQ(mode_of(dir_ / "token.bin"), 0600u);
  EXPECT_EQ(mode_of(dir_ / "plain.bin"), 0600u);
}

TEST_F(FilesTest, failed_atomic_write_keeps_target_and_removes_temporary) {
  struct Case {
    const char* what;
    fs::path target;
  };
  fs::create_directories(dir_ / "a-folder" / "inside");
  const std::vector<Case> cases = {
      {"target is a folder", dir_ / "a-folder"},
      {"parent folder missing", dir_ / "no-such-folder" / "s.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = gc::write_file_atomic(c.target, "content");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.target.filename().string()), std::string::npos);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "a-folder" / "inside"));
  EXPECT_EQ(others("a-folder"), std::vector<std::string>{});
}

TEST_F(FilesTest, create_folders_makes_parents_accepts_existing_refuses_file) {
  ASSERT_TRUE(gc::create_folders(dir_ / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
  EXPECT_TRUE(gc::create_folders(dir_ / "a" / "b"));
  ASSERT_TRUE(gc::write_file(dir_ / "file", "x"));
  EXPECT_FALSE(gc::create_folders(dir_ / "file" / "sub"));
}

}  // namespace
