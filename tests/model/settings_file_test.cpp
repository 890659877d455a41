#include "model/settings_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/clock.hpp"
#include "model/moderation.hpp"
#include "model/sound.hpp"
#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

class SettingsFile : public DataRootTest {};

// Saves never truncate in place: a second name for the old file (a hard link) still shows the old content, which
// is what a reader in the middle of its read sees too.
TEST_F(SettingsFile, saves_replace_the_file_instead_of_rewriting_it) {
  const fs::path file = imported() / "sounds.json";
  const std::string old = R"([{"id":"a","name":"A","file":"f"}])";
  write_text(file, old);
  fs::create_hard_link(file, root() / "old-view.json");
  ASSERT_TRUE(model::set_sounds(root(), {}).has_value());
  EXPECT_EQ(read_text(file), "[]");
  EXPECT_EQ(read_text(root() / "old-view.json"), old);
  // No temporary file is left behind.
  EXPECT_EQ(files_below(imported()), std::vector<fs::path>{"sounds.json"});
}

TEST_F(SettingsFile, kept_copy_is_named_after_the_clock) {
  const fs::path file = imported() / "chatmod.json";
  write_text(file, "{broken");
  ManualClock clock(1700000000999);
  ASSERT_TRUE(model::set_chatmod(root(), parse("{}"), clock).has_value());
  EXPECT_EQ(read_text(imported() / "chatmod.json.corrupt-1700000000999"), "{broken");
  EXPECT_TRUE(model::moderation_from_text(read_text(file)).has_value());
}

TEST_F(SettingsFile, private_files_are_owner_only_whatever_the_umask) {
  const mode_t old_mask = ::umask(0);
  const fs::path file = root() / "secret.bin";
  const auto written = model::replace_file(file, "x", /*private_file=*/true);
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value());
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsFile, errors_carry_the_system_text_only) {
  const auto missing_folder = model::replace_file(root() / "no" / "such" / "file.json", "x");
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_EQ(missing_folder.error().message, "No such file or directory");
  const auto unread = model::read_whole_file(root() / "absent.json");
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().message, "No such file or directory");
  EXPECT_TRUE(model::remove_file_if_present(root() / "absent.json").has_value());
}

}  // namespace
}  // namespace gc::model_test
