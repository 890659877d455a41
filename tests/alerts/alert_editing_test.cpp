/*
 * Checks the two commands that write the alerts file: `update_alert`, which edits one design, and
 * `apply_starter_pack`, which swaps the whole set. Table cases run in a fresh temporary root,
 * seeded with a file where the case has one, and then compare the file's full text. A success must
 * publish exactly one reload frame and a refusal none. Expected values go through the same pretty
 * writer as the command's output, so a difference in text means a difference in content.
 */
#include "alerts/alert_editing.hpp"

#include <gtest/gtest.h>

#include "alerts/alert_file.hpp"
#include "alerts_test_support.hpp"

namespace gc::alerts {
namespace {

using testing::FrameCapture;
using testing::read_text;
using testing::write_text;

// The frame published after a successful write, compared as exact text.
constexpr const char* kReload = R"({"reload":"alerts","t":"control"})";

// Holds awkward neighbours on purpose: an entry that is no object, a numeric id, a style that is
// text, unknown members and two designs with the id "snd". The cases address designs by index (2
// is the first "snd", 3 "vid", 4 "img"), so a new entry belongs at the end. Each call returns a
// new value that a case may alter.
json::Value stored_file() {
  return json::json_from_text(R"({
    "schema_version": 1, "source": "botrix", "future_member": {"keep": [1, 2]},
    "currency": {"code": "USD", "symbol": "$", "usd_rate": 1.0},
    "alerts": [
      "not an object",
      {"id": 7, "message": "numeric id"},
      {"id": "snd", "message": "old", "enabled": true, "sound": {"path": "media/a.mp3", "volume": 50},
       "media": {"kind": "video", "path": "media/v.webm"},
       "style": {"font": "Impact", "color": "#fff"}, "layout": {"duration_ms": 5000},
       "variations": [{"min": 100}], "unknown": "stays"},
      {"id": "vid", "sound": null, "media": {"kind": "video", "path": "media/v.webm"}, "style": "not an object"},
      {"id": "img", "media": {"kind": "image", "path": "media/p.png"}},
      {"id": "snd", "message": "second with the same id"}
    ]
  })").value();
}

// `change` makes the expected change on a fresh copy of the stored file, so whatever it does not
// touch must survive the edit unchanged.
struct EditCase {
  std::string label;
  AlertEdit edit;
  std::function<void(json::Value& expected_file)> change;
};

// Volume goes to the sound if the design has one, else to a video, else nowhere; 250 is stored as
// 100. Style and layout merge by member, while variations and each given asset are replaced whole.
// Assets are applied after volume: volume 10 together with a new sound of volume 60 ends at 60.
// Values of the wrong type are ignored without failing the edit.
TEST(AlertEditing, update_changes_only_the_named_parts_of_the_first_matching_design) {
  const std::vector<EditCase> cases = {
      {"nothing given", {.id = "snd"}, [](json::Value&) {}},
      {"message and enabled", {.id = "snd", .message = "new {name}", .enabled = false},
       [](json::Value& f) {
         // Index 2 is the first "snd"; the second one, at index 5, must keep its message.
         f["alerts"][2]["message"] = "new {name}";
         f["alerts"][2]["enabled"] = false;
       }},
      {"volume over 100 goes into the sound, capped", {.id = "snd", .volume = 250},
       [](json::Value& f) { f["alerts"][2]["sound"]["volume"] = 100; }},
      {"volume of a video without a sound", {.id = "vid", .volume = 30},
       [](json::Value& f) { f["alerts"][3]["media"]["volume"] = 30; }},
      {"volume with neither is dropped", {.id = "img", .volume = 30}, [](json::Value&) {}},
      {"style is merged member by member", {.id = "snd", .style = json::Value{{"font", "Anton"}, {"size", 40}}},
       [](json::Value& f) { f["alerts"][2]["style"] = {{"color", "#fff"}, {"font", "Anton"}, {"size", 40}}; }},
      {"style replaces a stored value that is no object", {.id = "vid", .style = json::Value{{"size", 9}}},
       [](json::Value& f) { f["alerts"][3]["style"] = {{"size", 9}}; }},
      {"style that is no object is ignored", {.id = "snd", .style = json::Value("big")}, [](json::Value&) {}},
      {"layout is created when missing", {.id = "img", .layout = json::Value{{"theme", "Neon"}}},
       [](json::Value& f) { f["alerts"][4]["layout"] = {{"theme", "Neon"}}; }},
      {"variations are replaced whole", {.id = "snd", .variations = json::Value::array()},
       [](json::Value& f) { f["alerts"][2]["variations"] = json::Value::array(); }},
      {"assets: null media removes it", {.id = "snd", .assets = json::Value{{"media", nullptr}}},
       [](json::Value& f) { f["alerts"][2].erase("media"); }},
      {"assets: a sound replaces the old one whole, media stays",
       {.id = "snd", .assets = json::Value{{"sound", {{"path", "media/b.mp3"}}}}},
       [](json::Value& f) { f["alerts"][2]["sound"] = {{"path", "media/b.mp3"}}; }},
      {"assets after volume: the new sound keeps its own volume",
       {.id = "snd", .volume = 10, .assets = json::Value{{"sound", {{"path", "media/b.mp3"}, {"volume", 60}}}}},
       [](json::Value& f) { f["alerts"][2]["sound"] = {{"path", "media/b.mp3"}, {"volume", 60}}; }},
      {"assets {} and other types change nothing", {.id = "snd", .assets = json::Value{{"media", 3}}},
       [](json::Value&) {}},
  };
  for (const auto& c : cases) {
    test::TempDir root("gc-update-alert");
    const auto path = alerts_json_path(root.path());
    // Seeding with the pretty form lets an edit that names no part reproduce the same text.
    write_text(path, json::write_json_pretty(stored_file()));
    FrameCapture frames;
    auto r = update_alert(root.path(), c.edit, system_clock(), frames);
    ASSERT_TRUE(r) << c.label << ": " << r.error().message;
    json::Value expected = stored_file();
    c.change(expected);
    EXPECT_EQ(read_text(path), json::write_json_pretty(expected)) << c.label;
    EXPECT_EQ(frames.frames(), std::vector<std::string>{kReload}) << c.label;
    // The backup is expected even for the rows that change nothing, since those rewrite the file
    // too.
    EXPECT_TRUE(std::filesystem::exists(path.parent_path() / "alerts.bak")) << c.label;
  }
}

// A missing file and one that does not parse share a message, as do a document and an `alerts`
// member of the wrong type. Ids match by exact text, so neither "SND" nor the number 7 is taken
// for "snd".
TEST(AlertEditing, update_refusals_leave_the_file_untouched_and_publish_nothing) {
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
      {"no file", std::nullopt, "alerts.json missing or unreadable"},
      {"not JSON", "{", "alerts.json missing or unreadable"},
      {"no alerts member", R"({"source":"x"})", "alerts.json has no alerts array"},
      {"alerts not an array", R"({"alerts":{}})", "alerts.json has no alerts array"},
      {"document not an object", R"([1])", "alerts.json has no alerts array"},
      {"no such id", R"({"alerts":[{"id":"SND"},{"id":7}]})", "alert not found: snd"},
  };
  for (const auto& [label, content, message] : cases) {
    test::TempDir root("gc-update-refused");
    const auto path = alerts_json_path(root.path());
    if (content) write_text(path, *content);
    FrameCapture frames;
    auto r = update_alert(root.path(), {.id = "snd", .message = "x"}, system_clock(), frames);
    ASSERT_FALSE(r) << label;
    EXPECT_EQ(r.error().message, message) << label;
    // The "no file" case has nothing to compare, so it rests on the message and the empty sink.
    if (content) {
      EXPECT_EQ(read_text(path), *content) << label;
    }
    EXPECT_TRUE(frames.frames().empty()) << label;
  }
}

// The edit is applied to the backup's document and written to `alerts.json` itself, so the damaged
// text is gone and the design carries both its old message and the new `enabled`.
TEST(AlertEditing, update_reads_the_backup_when_the_file_is_damaged) {
  test::TempDir root("gc-update-backup");
  const auto path = alerts_json_path(root.path());
  write_text(path.parent_path() / "alerts.bak", R"({"alerts":[{"id":"a","message":"from backup"}]})");
  write_text(path, "{damaged");
  FrameCapture frames;
  ASSERT_TRUE(update_alert(root.path(), {.id = "a", .enabled = true}, system_clock(), frames));
  EXPECT_EQ(json::json_from_text(read_text(path)).value(),
            (json::Value{{"alerts", {{{"enabled", true}, {"id", "a"}, {"message", "from backup"}}}}}));
}

// An empty object is refused for its type, while an empty array gets a message of its own:
// applying it would wipe the user's designs.
TEST(StarterPack, refusals_leave_the_file_untouched) {
  const std::vector<std::tuple<json::Value, std::string>> cases = {
      {json::Value::object(), "alerts must be an array"},
      {json::Value("x"), "alerts must be an array"},
      {json::Value::array(), "pack has no alerts"},
  };
  for (const auto& [alerts, message] : cases) {
    test::TempDir root("gc-starter-refused");
    const auto path = alerts_json_path(root.path());
    write_text(path, R"({"alerts":[{"id":"mine"}]})");
    FrameCapture frames;
    auto r = apply_starter_pack(root.path(), alerts, "neon", system_clock(), frames);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, message);
    EXPECT_EQ(read_text(path), R"({"alerts":[{"id":"mine"}]})");
    // No backup may appear either, so the refusal has to come before anything is written.
    EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "alerts.bak"));
    EXPECT_TRUE(frames.frames().empty());
  }
}

// Only the currency is carried over from the current file, whatever its type. A file that does not
// parse does not stop the pack, unlike an update: the default currency is used. The pack's name
// ends up in `source`, so "br" gives "catalog:br".
TEST(StarterPack, replaces_the_designs_and_keeps_the_current_currency) {
  // The bare 5 shows that entries are stored as given, without a check of their shape.
  const json::Value designs = json::Value::array({json::Value{{"id", "n1"}, {"event", "follow"}}, 5});
  const json::Value usd = {{"code", "USD"}, {"symbol", "$"}, {"usd_rate", 1.0}};
  const std::vector<std::tuple<std::string, std::optional<std::string>, json::Value>> cases = {
      {"no file: default currency", std::nullopt, usd},
      {"file that does not parse: default currency", "{nope", usd},
      {"another currency is kept exactly", R"({"currency":{"code":"BRL","symbol":"R$","usd_rate":0.2},"alerts":[]})",
       {{"code", "BRL"}, {"symbol", "R$"}, {"usd_rate", 0.2}}},
      {"a currency of any type is kept", R"({"currency":"odd"})", json::Value("odd")},
  };
  for (const auto& [label, content, currency] : cases) {
    test::TempDir root("gc-starter");
    const auto path = alerts_json_path(root.path());
    if (content) write_text(path, *content);
    FrameCapture frames;
    ASSERT_TRUE(apply_starter_pack(root.path(), designs, "br", system_clock(), frames)) << label;
    const json::Value expected = {
        {"alerts", designs}, {"currency", currency}, {"schema_version", 1}, {"source", "catalog:br"}};
    EXPECT_EQ(read_text(path), json::write_json_pretty(expected)) << label;
    // The media folder must exist afterwards, even though these designs bring no files.
    EXPECT_TRUE(std::filesystem::is_directory(root / "imported" / "media")) << label;
    EXPECT_EQ(frames.frames(), std::vector<std::string>{kReload}) << label;
  }
}

}  // namespace
}  // namespace gc::alerts
