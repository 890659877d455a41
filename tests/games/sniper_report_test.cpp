// Condensing a sniper report into the "snipers" overlay configuration, through the file dialog.
#include <gtest/gtest.h>

#include "alerts/overlay_config.hpp"
#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "games/sniper_report.hpp"

namespace gc::games {
namespace {

using json::Value;

// Stands in for the user at the file dialog: open() returns the path fixed at construction, or
// nothing for a cancelled dialog, and keeps the title and filter name it was asked to show. save()
// acts as if cancelled.
class OneAnswerDialogs : public alerts::FileDialogs {
 public:
  explicit OneAnswerDialogs(std::optional<std::filesystem::path> answer) : answer_(std::move(answer)) {}
  Result<std::optional<std::filesystem::path>> open(const std::string& title, const alerts::FileFilter& filter) override {
    title_ = title;
    filter_ = filter.name;
    return answer_;
  }
  Result<std::optional<std::filesystem::path>> save(const std::string&, const alerts::FileFilter&, const std::string&) override {
    return std::nullopt;
  }
  // Public so that a test can read what the last open() was given.
  std::string title_, filter_;

 private:
  std::optional<std::filesystem::path> answer_;
};

TEST(SniperReport, twelve_encounters_list_eight_and_the_threshold_is_the_smallest_count) {
  Value encounters = Value::array();
  // The smallest count is 3, which becomes the threshold. The counts are deliberately unsorted:
  // the list takes the first eight entries as they come, so p7 with 3 is in it while p11 with 8 is
  // left out, yet "count" still covers all twelve.
  const int counts[] = {9, 7, 7, 5, 4, 4, 3, 3, 3, 6, 3, 8};
  for (int i = 0; i < 12; ++i)
    encounters.push_back({{"name", "p" + std::to_string(i)}, {"epicId", "id" + std::to_string(i)}, {"count", counts[i]},
                          {"pct", 10 + i}, {"matchIds", Value::array({"m1"})}});
  auto got = sniper_overlay_from_report(Value{{"totalMatches", 20}, {"encounters", encounters}}.dump());
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["count"], 12);
  EXPECT_EQ((*got)["threshold"], 3);
  EXPECT_EQ((*got)["totalMatches"], 20);
  ASSERT_EQ((*got)["list"].size(), 8u);
  EXPECT_EQ((*got)["list"][7]["name"], "p7");
  // Compact output has its keys in alphabetical order, whatever order they were added in.
  EXPECT_EQ(json::write_json_compact((*got)["list"][0]),
            R"({"count":9,"epicId":"id0","matchIds":["m1"],"name":"p0","pct":10})");
}

// A count or percentage that isn't a whole number becomes 0, even 4.0 or "4", and so does a
// negative total. matchIds is passed on in whatever shape it has. The entry that is no object
// still gets a row and is counted, giving 4. The threshold skips the zeros, so the last entry's 1
// decides it.
TEST(SniperReport, odd_values_become_zero_or_null) {
  const char* report = R"({"totalMatches":-5,"encounters":[
      {"name":42,"count":4.0,"pct":33.3},
      {"epicId":"abc","count":"4","pct":33,"matchIds":{"a":1}},
      "not an object",
      {"count":1}]})";
  auto got = sniper_overlay_from_report(report);
  ASSERT_TRUE(got);
  EXPECT_EQ(json::write_json_compact(*got),
            R"({"count":4,"list":[{"count":0,"epicId":null,"matchIds":null,"name":null,"pct":0},)"
            R"({"count":0,"epicId":"abc","matchIds":{"a":1},"name":null,"pct":33},)"
            R"({"count":0,"epicId":null,"matchIds":null,"name":null,"pct":0},)"
            R"({"count":1,"epicId":null,"matchIds":null,"name":null,"pct":0}],"threshold":1,"totalMatches":0})");
  // The text "3" reads as 0, so no usable count is left and the threshold falls back to 2, as it
  // does for an empty array.
  auto none = sniper_overlay_from_report(R"({"encounters":[{"count":"3"}]})");
  EXPECT_EQ((*none)["threshold"], 2);
  EXPECT_EQ((*sniper_overlay_from_report(R"({"encounters":[]})"))["threshold"], 2);
}

// Valid JSON of the wrong shape and text that doesn't parse get different messages. For the latter
// only the prefix is compared, since the parser's own words follow.
TEST(SniperReport, refusals) {
  const std::string no_array = "no `encounters` array \xE2\x80\x94 is this a detect.mjs sniper report?";
  EXPECT_EQ(sniper_overlay_from_report("[1]").error().message, no_array);
  EXPECT_EQ(sniper_overlay_from_report(R"({"encounters":{}})").error().message, no_array);
  EXPECT_TRUE(sniper_overlay_from_report("{").error().message.starts_with("not valid JSON: "));
}

TEST(SniperReport, the_import_replaces_the_configuration_whole) {
  test::TempDir root("gc-snipers");
  // The accent is a key the report doesn't supply, so its absence after the import shows that
  // nothing was merged.
  ASSERT_TRUE(alerts::write_overlay_config(root.path(), "snipers", Value{{"accent", "#ff0000"}, {"count", 1}}));
  test::put(root / "report.json", R"({"totalMatches":3,"encounters":[{"name":"Ada","count":2,"pct":66}]})");
  OneAnswerDialogs dialogs(root / "report.json");
  auto got = import_sniper_report(root.path(), dialogs);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(dialogs.title_, "Load a sniper report (e.g. _sniper-report.json)");
  EXPECT_EQ(dialogs.filter_, "Sniper report (JSON)");
  const Value stored = alerts::get_overlay_config(root.path(), "snipers");
  EXPECT_EQ(stored, *got);
  EXPECT_FALSE(stored.contains("accent"));

  // A cancelled dialog and a file that can't be read both have to fail before anything is stored.
  OneAnswerDialogs cancelled(std::nullopt);
  EXPECT_EQ(import_sniper_report(root.path(), cancelled).error().message, "no file picked");
  OneAnswerDialogs absent(root / "absent.json");
  EXPECT_TRUE(import_sniper_report(root.path(), absent).error().message.starts_with("read report: "));
  EXPECT_EQ(alerts::get_overlay_config(root.path(), "snipers"), *got);  // left as it was
}

}  // namespace
}  // namespace gc::games
