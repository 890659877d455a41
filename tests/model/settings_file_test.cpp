#include <gtest/gtest.h>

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

}  // namespace
}  // namespace gc::model_test
