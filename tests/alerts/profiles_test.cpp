/*
 * Drives profile creation, snapshots and switching against a throwaway data root, and judges the
 * result from the files left on disk. A test fills the live setup with text naming its owner,
 * calls the profile functions, then compares the live files, the stored copies under profiles/<id>
 * and the profile list with what was there before. The first create call matters to most of the
 * tests: it turns the live setup into a listed, active profile, so there is something to switch
 * away from and back to.
 */
#include "alerts/profiles.hpp"

#include <gtest/gtest.h>

#include "alerts_test_support.hpp"
#include "model/profiles.hpp"

namespace gc::alerts {
namespace {

using testing::read_text;
using testing::write_text;

using Install = testing::ProfileInstall;

TEST(Profiles, first_profile_also_keeps_the_live_setup_as_default) {
  Install s;
  s.live("ann");
  // A name of spaces alone counts as no name, and the refusal adds nothing to the list: the next
  // call still finds it without profiles and adds two.
  EXPECT_EQ(create_profile(s.root.path(), "   ", std::nullopt, s.clock).error().message, "name the profile first");
  auto id = create_profile(s.root.path(), "  Bo  ", std::nullopt, s.clock);
  ASSERT_TRUE(id) << id.error().message;
  const auto list = model::list_profiles(s.root.path());
  ASSERT_EQ(list.profiles.size(), 2u);
  EXPECT_EQ(list.profiles[0].name, "Default");
  EXPECT_EQ(list.profiles[0].color, "linear-gradient(135deg,#8b5cf6,#22d3a0)");
  EXPECT_EQ(list.active, list.profiles[0].id);
  EXPECT_EQ(list.profiles[1].id, *id);
  EXPECT_EQ(list.profiles[1].name, "Bo");
  EXPECT_EQ(list.profiles[1].color, "linear-gradient(135deg,#f0556b,#f5b945)");
  EXPECT_NE(list.profiles[0].id, list.profiles[1].id) << "same clock reading, different ids";
  const auto stored = s.root / "profiles" / list.profiles[0].id;
  EXPECT_EQ(read_text(stored / "imported" / "alerts.json"), "alerts of ann");
  EXPECT_EQ(read_text(stored / "gc-auth.json"), "token of ann");
  // The new profile gets empty folders rather than a copy of ann's files, and no sign-in record,
  // so switching to it starts signed out.
  const auto fresh = s.root / "profiles" / *id;
  EXPECT_TRUE(std::filesystem::is_directory(fresh / "imported" / "media"));
  EXPECT_TRUE(std::filesystem::is_directory(fresh / "voices"));
  EXPECT_FALSE(std::filesystem::exists(fresh / "gc-auth.json"));

  // Default is added just once. With a list already present, the new profile lands at index 2, and
  // a colour passed in is kept as given.
  auto third = create_profile(s.root.path(), "Cy", std::string("red"), s.clock);
  ASSERT_TRUE(third);
  EXPECT_EQ(model::list_profiles(s.root.path()).profiles[2].color, "red");
}

TEST(Profiles, snapshots_leave_out_what_killed_saves_and_voice_clones_left) {
  Install s;
  s.live("ann");
  write_text(s.root / "voices" / ".clone.0123456789ab.tmp", "half a clip");
  write_text(s.root / "imported" / "alerts.json.a1b2c3d4e5f6.tmp", "half a save");
  auto id = create_profile(s.root.path(), "Bo", std::nullopt, s.clock);
  ASSERT_TRUE(id) << id.error().message;
  // Index 0 is Default, the profile that received the copy of the live setup; Bo's own folders
  // would prove nothing here.
  const auto stored = s.root / "profiles" / model::list_profiles(s.root.path()).profiles[0].id;
  EXPECT_EQ(read_text(stored / "voices" / "v.json"), "voice of ann");
  EXPECT_FALSE(std::filesystem::exists(stored / "voices" / ".clone.0123456789ab.tmp"));
  EXPECT_FALSE(std::filesystem::exists(stored / "imported" / "alerts.json.a1b2c3d4e5f6.tmp"));
}

TEST(Profiles, switching_a_then_b_then_a_restores_a_as_it_was) {
  Install s;
  s.live("ann");
  auto b = create_profile(s.root.path(), "Bo", std::nullopt, s.clock);
  ASSERT_TRUE(b);
  const std::string a = model::list_profiles(s.root.path()).active;
  const std::string ann = s.snapshot();

  ASSERT_TRUE(activate_profile(s.root.path(), *b, s.clock));
  EXPECT_EQ(model::list_profiles(s.root.path()).active, *b);
  EXPECT_FALSE(std::filesystem::exists(s.root / "gc-auth.json")) << "B never signed in";
  EXPECT_TRUE(std::filesystem::is_directory(s.root / "imported" / "media"));
  // Changes the live files while B is active. Nothing stores them explicitly, so the later match
  // with bo holds only if switching away from B saved them first.
  s.live("bo");
  const std::string bo = s.snapshot();

  ASSERT_TRUE(activate_profile(s.root.path(), a, s.clock));
  EXPECT_EQ(s.snapshot(), ann);
  ASSERT_TRUE(activate_profile(s.root.path(), *b, s.clock));
  EXPECT_EQ(s.snapshot(), bo);
  EXPECT_FALSE(std::filesystem::exists(s.root / "profiles" / ".switching"));
}

TEST(Profiles, switching_to_the_active_or_an_unknown_profile_changes_no_file) {
  Install s;
  s.live("ann");
  ASSERT_TRUE(create_profile(s.root.path(), "Bo", std::nullopt, s.clock));
  const auto list = model::list_profiles(s.root.path());
  // Joins the live files and the text of profiles.json into one string, so a single comparison
  // catches a change to either.
  const std::string before = s.snapshot() + read_text(model::profiles_path(s.root.path()));
  EXPECT_TRUE(activate_profile(s.root.path(), list.active, s.clock));
  EXPECT_EQ(activate_profile(s.root.path(), "p-nope", s.clock).error().message, "unknown profile");
  EXPECT_EQ(s.snapshot() + read_text(model::profiles_path(s.root.path())), before);
}

TEST(Profiles, a_switch_that_fails_part_way_leaves_the_previous_setup_live_and_active) {
  Install s;
  s.live("ann");
  auto b = create_profile(s.root.path(), "Bo", std::nullopt, s.clock);
  ASSERT_TRUE(b);
  // Gives B a token too. Without it a leftover of B's sign-in could not show up in the comparison
  // with ann's setup.
  write_text(s.root / "profiles" / *b / "gc-auth.json", "token of bo");
  const std::string a = model::list_profiles(s.root.path()).active;
  const std::string ann = s.snapshot();
  // The copy of B's voices fails after imported and gc-auth.json were already put in place.
  auto failing_voices = [](const std::filesystem::path& from, const std::filesystem::path& to) -> Result<void> {
    // Matches the last part of the source path, so every copy from a folder called voices fails,
    // whichever setup it belongs to; other copies go through the real function.
    if (from.filename() == "voices") return fail("read " + from.string() + ": Input/output error");
    return copy_profile_tree(from, to);
  };
  auto r = activate_profile(s.root.path(), *b, s.clock, failing_voices);
  ASSERT_FALSE(r);
  // rfind with position 0 is a prefix test: the copier's own message must come through with
  // nothing put in front of it.
  EXPECT_EQ(r.error().message.rfind("read ", 0), 0u) << r.error().message;
  EXPECT_EQ(model::list_profiles(s.root.path()).active, a);
  EXPECT_EQ(s.snapshot(), ann);
  EXPECT_FALSE(std::filesystem::exists(s.root / "profiles" / ".switching"));
  // The next switch starts from A's real setup, not from a mixture.
  ASSERT_TRUE(activate_profile(s.root.path(), *b, s.clock));
  // The retry uses the default copier, so B's token going live shows that the failed attempt left
  // nothing that blocks a switch.
  EXPECT_EQ(read_text(s.root / "gc-auth.json"), "token of bo");
  ASSERT_TRUE(activate_profile(s.root.path(), a, s.clock));
  EXPECT_EQ(s.snapshot(), ann);
}

// Ids come from profiles.json, which anything can edit: an id is a folder name in `profiles` and nothing else.
TEST(Profiles, ids_that_are_not_plain_names_are_refused_before_any_folder_is_made) {
  for (const std::string& bad : std::vector<std::string>{"../../x", "..", ".hidden", "a/b", "a\\b", std::string("p\n1")}) {
    Install s;
    s.live("ann");
    // Where the first id would lead: profiles/../../x under the root is x beside the root. It is
    // removed beforehand so that a leftover from an earlier run cannot fail the check.
    const auto outside = s.root.path().parent_path() / "x";
    std::filesystem::remove_all(outside);
    // As the target of a switch.
    ASSERT_TRUE(model::save_profiles(s.root.path(), {"p1", {{"p1", "A", ""}, {bad, "Evil", ""}}}));
    // The id is in the saved list, so the refusal comes from its form and not from the
    // unknown-profile check.
    auto r = activate_profile(s.root.path(), bad, s.clock);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "profile id is not a plain name: " + bad);
    // As the active profile whose setup would be stored.
    ASSERT_TRUE(model::save_profiles(s.root.path(), {bad, {{"p1", "A", ""}, {bad, "Evil", ""}}}));
    // Here the target is fine and the active id is the bad one. It must be refused as well,
    // because a switch stores the outgoing setup in a folder of that name.
    r = activate_profile(s.root.path(), "p1", s.clock);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "profile id is not a plain name: " + bad);
    EXPECT_EQ(snapshot_profile(s.root.path(), bad).error().message, "profile id is not a plain name: " + bad);
    EXPECT_FALSE(std::filesystem::exists(outside)) << bad;
    EXPECT_EQ(read_text(s.root / "imported" / "alerts.json"), "alerts of ann") << bad;
    EXPECT_FALSE(std::filesystem::exists(s.root / "profiles" / ".switching")) << bad;
  }
  // A dot is refused at the start of an id but allowed inside it, as a.b against .hidden shows.
  for (std::string_view good : {"p1700000000000000000", "p0", "Default-2", "a.b"})
    EXPECT_TRUE(is_plain_profile_id(good)) << good;
}

}  // namespace
}  // namespace gc::alerts
