/*
 * Checks how the profile list is read from and saved to profiles.json, how a profile gets its
 * colour and how a new id is kept unique. list_profiles hides every decoding failure behind an
 * empty list, so the reasons are checked through profiles_from_text. A save over a list that could
 * not be decoded first sets the old file aside, since the empty list shown for it would otherwise
 * be all that remains.
 */
#include "model/profiles.hpp"

#include <gtest/gtest.h>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::Profile;
using model::Profiles;

class ProfilesFile : public DataRootTest {
 protected:
  fs::path file() const { return root() / "profiles.json"; }
};

TEST_F(ProfilesFile, loads_by_case) {
  struct Case {
    const char* file;  // nullptr: no file
    Profiles expected;
  };
  // A profile object may leave out color, which becomes empty, but not name. One bad profile
  // empties the whole result, active included. The array form is stricter: a profile needs all
  // three elements.
  const std::vector<Case> cases = {
      {nullptr, {}},
      {R"({"profiles":[{"id":"p1","name":"Main"},{"id":"p2","name":"Alt","note":"x"}]})",
       {"", {{"p1", "Main", ""}, {"p2", "Alt", ""}}}},
      {R"({"active":"p1","profiles":[{"id":"p1","name":"Main"},{"id":"p2"}]})", {}},
      {R"({"active":"p1","profiles":[{"id":"p1","name":7}]})", {}},
      {R"({"active":"p1","active":"p2"})", {}},
      {R"(["p9",[["p9","Nine","red"]]])", {"p9", {{"p9", "Nine", "red"}}}},
      {R"({"profiles":[["p1"]]})", {}},
      {"[1]", {}},
  };
  for (const auto& c : cases) {
    fs::remove(file());
    if (c.file) write_text(file(), c.file);
    EXPECT_EQ(model::list_profiles(root()), c.expected) << (c.file ? c.file : "(none)");
  }
  // Only the start of the message is compared, which leaves open whatever the reader appends to
  // it.
  auto short_profile = model::profiles_from_text(R"({"profiles":[["p1"]]})");
  EXPECT_TRUE(short_profile.error().message.starts_with("invalid length 1, expected struct Profile with 3 elements"));
  EXPECT_TRUE(model::profiles_from_text("7").error().message.starts_with(
      "invalid type: integer `7`, expected struct Profiles"));
}

TEST_F(ProfilesFile, saved_file_and_reply_forms) {
  const Profiles p{"p1", {{"p1", "Default", model::profile_color_for(0)}, {"p2", "Alt", ""}}};
  ASSERT_TRUE(model::save_profiles(root(), p).has_value());
  EXPECT_EQ(read_text(file()),
            "{\n  \"active\": \"p1\",\n  \"profiles\": [\n    {\n      \"id\": \"p1\",\n      \"name\": \"Default\",\n"
            "      \"color\": \"linear-gradient(135deg,#8b5cf6,#22d3a0)\"\n    },\n    {\n      \"id\": \"p2\",\n"
            "      \"name\": \"Alt\",\n      \"color\": \"\"\n    }\n  ]\n}");
  EXPECT_EQ(model::list_profiles(root()), p);
  EXPECT_EQ(model::write_profiles_compact({}), R"({"active":"","profiles":[]})");
}

TEST_F(ProfilesFile, undecodable_list_is_kept_before_a_save_replaces_it) {
  // Well-formed JSON, but p2 has no name, so the list does not decode.
  const std::string broken = R"({"active":"p1","profiles":[{"id":"p1","name":"Main"},{"id":"p2"}]})";
  write_text(file(), broken);
  ASSERT_TRUE(model::save_profiles(root(), {"p3", {{"p3", "New", ""}}}).has_value());
  int kept = 0;
  for (const auto& f : files_below(root())) {
    // The rest of the name varies, so the copy is found by its prefix. The listed paths are
    // relative, hence the join with root() before reading.
    if (f.string().starts_with("profiles.json.corrupt-")) {
      ++kept;
      EXPECT_EQ(read_text(root() / f), broken);
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST(ProfileColors, five_gradients_in_turn) {
  EXPECT_EQ(model::profile_color_for(0), "linear-gradient(135deg,#8b5cf6,#22d3a0)");
  EXPECT_EQ(model::profile_color_for(4), "linear-gradient(135deg,#10b981,#3b82f6)");
  // The index wraps at five: 5 gives colour 0 again and 7 gives colour 2.
  EXPECT_EQ(model::profile_color_for(5), model::profile_color_for(0));
  EXPECT_EQ(model::profile_color_for(7), "linear-gradient(135deg,#3b82f6,#22d3a0)");
}

TEST_F(ProfilesFile, ids_made_in_the_same_instant_stay_unique) {
  Profiles list;
  // Passed in instead of read from a clock, so all three calls see the same instant. Each id joins
  // the list before the next call, which then counts up past the taken ones: ...789, ...790,
  // ...791.
  const std::int64_t instant = 1700000000123456789;
  for (int i = 0; i < 3; ++i) {
    const std::string id = model::new_profile_id(list, root(), instant);
    list.profiles.push_back({id, "P", ""});
  }
  EXPECT_EQ(list.profiles[0].id, "p1700000000123456789");
  EXPECT_EQ(list.profiles[1].id, "p1700000000123456790");
  EXPECT_EQ(list.profiles[2].id, "p1700000000123456791");

  // A folder already there (a profile the list lost) is not reused either.
  fs::create_directories(root() / "profiles" / "p42");
  EXPECT_EQ(model::new_profile_id({}, root(), 42), "p43");
  // A negative instant is raised to zero, so the id is p0 and not p-7.
  EXPECT_EQ(model::new_profile_id({}, root(), -7), "p0");
}

}  // namespace
}  // namespace gc::model_test
