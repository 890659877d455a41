/*
 * Exercises the stored settings of overlays on a temporary root, comparing the value read back,
 * the file on disk and the captured frames. Saving checks the name, merges the given value into
 * the stored one, writes the overlay's JSON file and then publishes a frame, so a refused name or
 * a failed write must leave no frame. Reading gives an object whatever the file holds, with a
 * backup as second choice. The uptime start time and the page addresses are covered as well.
 */
#include "alerts/overlay_config.hpp"

#include <gtest/gtest.h>

#include "alerts_test_support.hpp"

namespace gc::alerts {
namespace {

using testing::FrameCapture;
using testing::read_text;
using testing::write_text;

TEST(OverlayConfig, set_merges_objects_shallowly_and_replaces_everything_else) {
  struct Case {
    std::string label;
    // nullopt means that no file is written before the call.
    std::optional<json::Value> stored;
    json::Value given;
    json::Value result;
  };
  // The merge is one level deep. With {"a":{"x":1,"y":2},"b":1} stored, giving {"a":{"x":9}}
  // yields {"a":{"x":9},"b":1}: b stays but y is gone. If either side is not an object, the given
  // value replaces the whole.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, {{"accent", "#fff"}}, {{"accent", "#fff"}}},
      {"one member changes, others stay", json::Value{{"accent", "#000"}, {"size", 3}}, {{"accent", "#fff"}},
       {{"accent", "#fff"}, {"size", 3}}},
      {"a nested object replaces the stored one whole", json::Value{{"a", {{"x", 1}, {"y", 2}}}, {"b", 1}},
       {{"a", {{"x", 9}}}}, {{"a", {{"x", 9}}}, {"b", 1}}},
      {"an array replaces an object", json::Value{{"a", 1}}, json::Value::array({1, 2}), json::Value::array({1, 2})},
      {"a string replaces an object", json::Value{{"a", 1}}, "plain", "plain"},
      {"an object replaces a stored array", json::Value::array({1}), {{"k", true}}, {{"k", true}}},
      {"null is stored as given", json::Value{{"a", 1}}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    test::TempDir root("gc-overlay-config");
    if (c.stored) {
      ASSERT_TRUE(write_overlay_config(root.path(), "banner", *c.stored));
    }
    FrameCapture frames;
    ASSERT_TRUE(set_overlay_config(root.path(), "banner", c.given, system_clock(), frames)) << c.label;
    // Stored as given, but a page is never handed a configuration that is no object.
    EXPECT_EQ(get_overlay_config(root.path(), "banner"), c.result.is_object() ? c.result : json::Value::object())
        << c.label;
    // The file is read directly because get_overlay_config hides non-objects: a stored null reads
    // back as {}, while the file holds null.
    EXPECT_EQ(read_text(overlays_dir(root.path()) / "banner.json"), json::write_json_pretty(c.result)) << c.label;
    // The frame carries the merged value and not just the given members, so a page can replace its
    // whole configuration with it.
    EXPECT_EQ(frames.frames(),
              std::vector<std::string>{R"({"config":)" + json::write_json_compact(c.result) +
                                       R"(,"name":"banner","t":"overlay"})"})
        << c.label;
  }
}

TEST(OverlayConfig, names_that_are_not_plain_overlay_names_are_refused_before_any_path_is_built) {
  test::TempDir root("gc-overlay-names");
  // These files sit where "../../gc-auth" and "../commands" would lead from the overlays folder
  // once .json is added, so a name that slipped through would return their contents instead of {}.
  write_text(root / "gc-auth.json", R"({"access_token":"secret"})");
  write_text(root / "imported" / "commands.json", R"({"x":1})");
  // The explicit length 4 keeps the NUL inside the string; without it the name would end at "nu"
  // and be a plain one.
  for (const std::string& name : std::vector<std::string>{"../../gc-auth", "../commands", "a/b", "C:x", ".hidden", "",
                                                          "a\\b", "x\ny", std::string("nu\0l", 4),
                                                          std::string(65, 'a')}) {
    FrameCapture frames;
    EXPECT_EQ(get_overlay_config(root.path(), name), json::Value::object()) << name;
    auto set = set_overlay_config(root.path(), name, {{"k", 1}}, system_clock(), frames);
    ASSERT_FALSE(set) << name;
    EXPECT_EQ(set.error().message, "not an overlay name: " + name);
    EXPECT_TRUE(frames.frames().empty()) << name;
  }
  // Refused names must not even cause the overlays folder to be created.
  EXPECT_FALSE(std::filesystem::exists(overlays_dir(root.path())));
  for (const std::string name : {"counter", "valorant-rr", "chest-counter", "label", "my_overlay2"})
    EXPECT_TRUE(is_overlay_name(name)) << name;
}

TEST(OverlayConfig, reading_falls_back_to_the_backup_and_never_fails) {
  test::TempDir root("gc-overlay-read");
  EXPECT_EQ(get_overlay_config(root.path(), "goals"), json::Value::object());
  // Broken JSON without a backup counts as nothing stored; once the backup exists, its contents
  // are used instead.
  write_text(overlays_dir(root.path()) / "goals.json", "{broken");
  EXPECT_EQ(get_overlay_config(root.path(), "goals"), json::Value::object());
  write_text(overlays_dir(root.path()) / "goals.bak", R"({"target":10})");
  EXPECT_EQ(get_overlay_config(root.path(), "goals"), (json::Value{{"target", 10}}));
}

TEST(OverlayConfig, a_failed_save_publishes_nothing) {
  test::TempDir root("gc-overlay-fail");
  // A regular file takes the folder's name, so banner.json cannot be created below it and the save
  // has to fail.
  write_text(root / "imported" / "overlays", "a file where the folder should be");
  FrameCapture frames;
  auto r = set_overlay_config(root.path(), "banner", {{"a", 1}}, system_clock(), frames);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("write banner.json: ", 0), 0u) << r.error().message;
  EXPECT_TRUE(frames.frames().empty());
}

TEST(OverlayConfig, uptime_start_time_keeps_the_other_members) {
  test::TempDir root("gc-uptime");
  ASSERT_TRUE(write_overlay_config(root.path(), "uptime", {{"label", "LIVE"}, {"startedAt", 5}}));
  FrameCapture frames;
  // The value is in the trillions, beyond 32 bits, so it must pass through as a 64-bit number.
  set_uptime_started_at(root.path(), 1700000000123);
  EXPECT_EQ(get_overlay_config(root.path(), "uptime"), (json::Value{{"label", "LIVE"}, {"startedAt", 1700000000123}}));
  // Zero is stored as a value; it does not remove the member.
  set_uptime_started_at(root.path(), 0);
  EXPECT_EQ(get_overlay_config(root.path(), "uptime"), (json::Value{{"label", "LIVE"}, {"startedAt", 0}}));
  // An array has no members to keep, so the update starts from an empty object.
  ASSERT_TRUE(write_overlay_config(root.path(), "uptime", json::Value::array()));
  set_uptime_started_at(root.path(), 7);
  EXPECT_EQ(get_overlay_config(root.path(), "uptime"), (json::Value{{"startedAt", 7}}));
  EXPECT_TRUE(frames.frames().empty());
}

TEST(OverlayConfig, page_addresses_fall_back_to_the_counter_page) {
  // The lookup is exact, letter case included: "Counter" is unknown and gets the counter page. An
  // unknown name is not copied into the address, as "../x" shows.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"valorant-rr", "http://127.0.0.1:4747/overlay/valorant-rr.html"},
      {"chest-counter", "http://127.0.0.1:4747/overlay/chest-counter.html"},
      {"counter", "http://127.0.0.1:4747/overlay/counter.html"},
      {"Counter", "http://127.0.0.1:4747/overlay/counter.html"},
      {"unknown", "http://127.0.0.1:4747/overlay/counter.html"},
      {"../x", "http://127.0.0.1:4747/overlay/counter.html"},
  };
  for (const auto& [name, url] : cases) EXPECT_EQ(overlay_url(name), url) << name;
  // Pins the size of the page list, so adding or removing a page means changing this number too.
  EXPECT_EQ(overlay_page_names().size(), 32u);
}

}  // namespace
}  // namespace gc::alerts
