/*
 * Checks the text form of the alerts file: how a typed record is written, how it reads back and
 * what a later edit does to the text. One sample record feeds the golden, round-trip and edit
 * tests. Two member orders meet here: `serialize_alerts_file` keeps the declared order, while
 * `update_alert` writes generic JSON with sorted members.
 */
#include "alerts/alert_file.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "alerts/alert_editing.hpp"
#include "alerts_test_support.hpp"
#include "base/json.hpp"

namespace gc::alerts {
namespace {

using testing::read_text;

// Two designs that between them use every member: empty optionals, a text delay, tiers with and without overrides,
// a rate that is not finite, a negative volume, text that needs escaping.
AlertsFile sample_file() {
  AlertsFile f;
  f.source = "botrix";
  f.currency = {"EUR", "€", std::numeric_limits<double>::quiet_NaN()};
  AlertDef follow;
  follow.id = "a1";
  follow.platform = "twitch";
  follow.event = "follow";
  follow.source_event = "Follow";
  follow.message = "{name} followed!";
  follow.media = AlertMedia{"gif", "media/f.gif", "https://cdn.test/f.gif"};
  follow.tts = {false, "en-us", 80};
  follow.layout = {"fade", "", "center-view", "Compact", 5000, 0, 0, std::nullopt};
  follow.style = {"sans-serif", 40, "#ffffff", "#ff0000", "#2ca865", "#000000"};
  AlertDef bits;
  bits.id = "a2";
  bits.platform = "twitch";
  bits.event = "bits";
  bits.source_event = "Cheer";
  bits.enabled = false;
  bits.message = "{name} cheered {amount}";
  bits.sound = AlertSound{"media/s.mp3", "https://cdn.test/s.mp3", -3};
  bits.tts = {true, "", 100};
  bits.layout = {"slide", "wave-text", "external-view", "", 8000, -12, 7, 250};
  bits.style = {"Impact", 0, "", "", "", ""};
  bits.custom = AlertCustom{false, "<b>\"x\"</b>", "b{}", "1;"};
  bits.tiers = {AlertTier{1.0, nullptr},
                AlertTier{0.1, json::Value{{"message", "big"}, {"z", {1, 2}}}}};
  f.alerts = {follow, bits};
  return f;
}

// Compares the whole text with the fixture, so a change to member order, spacing or number format
// needs the same change there. `GC_TEST_FIXTURES` must be a string literal, as it is joined to the
// file name at compile time.
TEST(AlertFile, serializes_every_member_in_declared_order_with_nulls_for_empty_parts) {
  EXPECT_EQ(serialize_alerts_file(sample_file()), read_text(GC_TEST_FIXTURES "/alerts_golden.json"));
}

TEST(AlertFile, written_text_reads_back_to_the_same_record) {
  AlertsFile f = sample_file();
  // The sample's rate is NaN, which never equals itself, so a finite rate is needed for the
  // records to compare equal.
  f.currency.usd_rate = 0.92;
  auto back = alerts_file_from_text(serialize_alerts_file(f));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, f);
}

// A whole rate keeps its `.0`, so 1.0 is not written as 1. Infinity has no JSON form and becomes
// null.
TEST(AlertFile, whole_and_fractional_rates_keep_their_shortest_form) {
  AlertsFile f;
  for (auto [rate, text] : std::vector<std::pair<double, std::string>>{
           {1.0, "\"usd_rate\": 1.0"}, {0.1, "\"usd_rate\": 0.1"}, {1e21, "\"usd_rate\": 1e+21"},
           {std::numeric_limits<double>::infinity(), "\"usd_rate\": null"}}) {
    f.currency.usd_rate = rate;
    EXPECT_NE(serialize_alerts_file(f).find(text), std::string::npos) << text;
  }
  // The text ends at the closing brace, without a final newline.
  EXPECT_EQ(serialize_alerts_file(f).back(), '}');
}

TEST(AlertFile, one_edit_keeps_every_member_and_value_but_sorts_the_members) {
  test::TempDir root("gc-alert-file");
  testing::FrameCapture frames;
  const auto path = alerts_json_path(root.path());
  const std::string imported = serialize_alerts_file(sample_file());
  testing::write_text(path, imported);
  auto as_value = json::json_from_text(imported);
  ASSERT_TRUE(as_value);

  // The edit names a design but sets nothing, so any difference in the text comes from rewriting
  // alone.
  ASSERT_TRUE(update_alert(root.path(), AlertEdit{.id = "a1"}, system_clock(), frames));

  const std::string edited = read_text(path);
  auto edited_value = json::json_from_text(edited);
  ASSERT_TRUE(edited_value);
  EXPECT_EQ(*edited_value, *as_value);
  EXPECT_EQ(edited, json::write_json_pretty(*as_value));
  EXPECT_LT(edited.find("\"alerts\""), edited.find("\"schema_version\""));
  EXPECT_LT(edited.find("\"custom\""), edited.find("\"enabled\""));
}

}  // namespace
}  // namespace gc::alerts
