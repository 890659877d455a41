/*
 * Checks the alert commands: firing, previewing, muting, replaying, listing designs and picking
 * files. The frame tests run a command against a capturing sink and compare the exact JSON text,
 * so member order counts as well as values. The file tests work in a temporary data root, seed it
 * with small text files and let scripted answers stand for the user's choice in a dialog.
 */
#include "alerts/alert_commands.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "alerts/alert_file.hpp"
#include "alerts_test_support.hpp"

namespace gc::alerts {
namespace {

using testing::FrameCapture;
using testing::ScriptedDialogs;
using testing::read_text;
using testing::write_text;

// One call and the single frame it must publish. `act` takes the sink as a parameter so that each
// row can be run against a fresh one.
struct FrameCase {
  std::string label;
  std::function<void(server::FrameSink&)> act;
  std::string frame;
};

// Expected members are in alphabetical order whatever order the input used: `name`, `__test`,
// `amount` come out as `__test`, `amount`, `name`. Vars that are no object (5, null, an array, a
// string) become an object holding just the `__test` mark, and a `__test` sent by the caller is
// overwritten with true.
TEST(AlertCommands, each_command_publishes_its_exact_frame) {
  const std::vector<FrameCase> cases = {
      {"fire with a number for vars", [](server::FrameSink& f) { fire_alert("follow", 5, f); },
       R"({"event":"follow","vars":{"__test":true}})"},
      {"fire with null vars", [](server::FrameSink& f) { fire_alert("raid", nullptr, f); },
       R"({"event":"raid","vars":{"__test":true}})"},
      {"fire replaces the dashboard's __test 1",
       [](server::FrameSink& f) { fire_alert("bits", json::Value{{"name", "x"}, {"__test", 1}, {"amount", 100}}, f); },
       R"({"event":"bits","vars":{"__test":true,"amount":100,"name":"x"}})"},
      {"fire takes any event word", [](server::FrameSink& f) { fire_alert("spell", json::Value::array(), f); },
       R"({"event":"spell","vars":{"__test":true}})"},
      {"preview passes the design through",
       [](server::FrameSink& f) {
         // The `{name}` placeholder must stay unexpanded in the frame; its value travels beside
         // the design in `vars`.
         preview_alert(json::Value{{"id", "x"}, {"message", "hi {name}"}}, json::Value{{"name", "ann"}}, f);
       },
       R"({"alert":{"id":"x","message":"hi {name}"},"t":"alertPreview","vars":{"__test":true,"name":"ann"}})"},
      {"preview with a string for vars", [](server::FrameSink& f) { preview_alert(nullptr, "x", f); },
       R"({"alert":null,"t":"alertPreview","vars":{"__test":true}})"},
      {"mute", [](server::FrameSink& f) { send_alerts_muted(true, f); }, R"({"mute":true,"t":"control"})"},
      {"unmute", [](server::FrameSink& f) { send_alerts_muted(false, f); }, R"({"mute":false,"t":"control"})"},
  };
  for (const auto& c : cases) {
    FrameCapture capture;
    c.act(capture);
    // Comparing the whole list also fails a command that publishes nothing or more than one frame.
    EXPECT_EQ(capture.frames(), std::vector<std::string>{c.frame}) << c.label;
  }
}

// `answer` decides how `error_or_frame` is read: with an answer it is the frame published, without
// one it is the error message.
struct ReplayCase {
  std::string label;
  std::optional<std::string> remembered;
  std::optional<std::string> answer;  // nothing: an error
  std::string error_or_frame;
};

// The answer is the event's text, or "alert" when the event is not text: 7 answers "alert" while
// the frame still carries 7. An object in `vars` keeps its members and gains `__replay`; a missing
// `vars` or one such as `[1]` becomes an object with only the mark.
TEST(AlertCommands, replay_marks_the_remembered_alert_and_answers_its_event) {
  const std::vector<ReplayCase> cases = {
      {"nothing posted since start", std::nullopt, std::nullopt, "no live alert to replay yet"},
      {"vars object gains __replay",
       R"({"source":"twitch","event":"follow","vars":{"name":"ann"},"capability":"alert","eventId":"e1"})", "follow",
       R"({"capability":"alert","event":"follow","eventId":"e1","source":"twitch","vars":{"__replay":true,"name":"ann"}})"},
      {"no event text answers alert", R"({"event":7,"vars":{}})", "alert", R"({"event":7,"vars":{"__replay":true}})"},
      {"missing vars", R"({"event":"raid"})", "raid", R"({"event":"raid","vars":{"__replay":true}})"},
      {"vars that is no object is replaced", R"({"event":"tip","vars":[1]})", "tip",
       R"({"event":"tip","vars":{"__replay":true}})"},
      {"a body that is not an object", "[1,2]", std::nullopt, "the last alert is not a JSON object"},
  };
  for (const auto& c : cases) {
    FrameCapture capture;
    auto r = replay_last_alert(c.remembered, capture);
    if (c.answer) {
      ASSERT_TRUE(r) << c.label << ": " << r.error().message;
      EXPECT_EQ(*r, *c.answer) << c.label;
      EXPECT_EQ(capture.frames(), std::vector<std::string>{c.error_or_frame}) << c.label;
    } else {
      ASSERT_FALSE(r) << c.label;
      EXPECT_EQ(r.error().message, c.error_or_frame) << c.label;
      // A refused replay must not reach the overlay side at all, so the sink stays empty.
      EXPECT_TRUE(capture.frames().empty()) << c.label;
    }
  }
}

// The body breaks off after the colon, so parsing fails. Only the position is looked for, which
// leaves the rest of the parser's wording free to change.
TEST(AlertCommands, replay_of_a_body_that_is_not_json_answers_the_readers_text) {
  FrameCapture capture;
  auto r = replay_last_alert(std::string("{\"event\":"), capture);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("line 1"), std::string::npos) << r.error().message;
  EXPECT_TRUE(capture.frames().empty());
}

// One root passes through four states in turn: no file, a damaged file with a good backup, a good
// file, and a damaged file without a backup. Each step builds on the files the one before it left,
// so the order matters.
TEST(AlertCommands, list_answers_the_file_or_its_backup_and_refuses_when_neither_reads) {
  test::TempDir root("gc-list-alerts");
  const auto path = alerts_json_path(root.path());
  auto none = list_alerts(root.path());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no alerts imported yet — import a Botrix bid first");

  write_text(path.parent_path() / "alerts.bak", R"({"alerts":[{"id":"old"}]})");
  write_text(path, "{broken");
  auto from_backup = list_alerts(root.path());
  ASSERT_TRUE(from_backup);
  EXPECT_EQ((*from_backup)["alerts"][0]["id"], "old");

  // The backup is still there, so this answer proves that a readable main file wins over it. The
  // `extra` member shows that unknown content is passed on.
  write_text(path, R"({"alerts":[],"extra":{"kept":true}})");
  EXPECT_EQ(*list_alerts(root.path()), (json::Value{{"alerts", json::Value::array()}, {"extra", {{"kept", true}}}}));

  // A file on disk that does not read, with no backup that does, is not "no alerts": it is said to be unreadable
  // and left as it is.
  std::filesystem::remove(path.parent_path() / "alerts.bak");
  write_text(path, "{broken");
  auto unreadable = list_alerts(root.path());
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.starts_with("alerts.json invalid: ")) << unreadable.error().message;
  EXPECT_TRUE(unreadable.error().message.ends_with(" — the file could not be read and is kept as it is"))
      << unreadable.error().message;
  EXPECT_EQ(read_text(path), "{broken");
}

// One pick: `kind` is what the caller asks for, `title` and `filter` are what the dialog must
// show, and `answer` is the JSON returned.
struct PickCase {
  std::string kind;
  std::string file;
  std::string title;
  std::string filter;
  json::Value answer;
};

// The requested kind selects the dialog. For "media" the extension then names the answer, ignoring
// case: `Intro.MP4` is a video, `x.GIF` a gif. "sound" stays a sound even for a `.webm`. The kind
// itself is case-sensitive, so "Sound" gets the general media dialog and its `.mp3` is answered as
// an image.
TEST(AlertCommands, pick_copies_the_file_into_media_and_names_its_kind) {
  const std::vector<PickCase> cases = {
      {"video", "Clip.MKV", "Pick a scene video", "Video", {{"kind", "video"}, {"path", "media/Clip.MKV"}}},
      {"media", "Intro.MP4", "Pick alert media", "Media", {{"kind", "video"}, {"path", "media/Intro.MP4"}}},
      {"media", "x.GIF", "Pick alert media", "Media", {{"kind", "gif"}, {"path", "media/x.GIF"}}},
      {"sound", "ding.webm", "Pick a sound", "Audio", {{"kind", "sound"}, {"path", "media/ding.webm"}}},
      {"Sound", "ding.mp3", "Pick alert media", "Media", {{"kind", "image"}, {"path", "media/ding.mp3"}}},
  };
  for (const auto& c : cases) {
    test::TempDir root("gc-pick");
    const auto source = root / "elsewhere" / c.file;
    write_text(source, "bytes of " + c.file);
    // A file of the same name is already in place, so the last check can tell overwriting from
    // keeping the old one.
    write_text(root / "imported" / "media" / c.file, "older file");
    ScriptedDialogs dialogs;
    dialogs.answers = {source};
    EXPECT_EQ(pick_alert_media(root.path(), c.kind, dialogs), c.answer) << c.kind << " " << c.file;
    // This must stop the test when no dialog was opened, because the next lines index the first
    // request.
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, c.title);
    EXPECT_EQ(dialogs.asked[0].filter.name, c.filter);
    EXPECT_EQ(read_text(root / "imported" / "media" / c.file), "bytes of " + c.file) << "picked file replaces";
  }
}

// Every failure here collapses into null, or into no value for the overlay asset, so a caller
// cannot tell a dismissed dialog from a file that could not be taken.
TEST(AlertCommands, pickers_answer_null_for_every_failure) {
  test::TempDir root("gc-pick-fail");
  ScriptedDialogs dismissed;
  EXPECT_TRUE(pick_alert_media(root.path(), "media", dismissed).is_null());
  ScriptedDialogs missing;
  missing.answers = {root / "no-such-file.png"};
  EXPECT_TRUE(pick_alert_media(root.path(), "media", missing).is_null());
  ScriptedDialogs not_utf8;
  // The byte 0xFF cannot occur in UTF-8, so this name has no valid text form for a JSON answer.
  // The case needs a file system that accepts such names.
  const auto odd = root / std::string("bad\xff.png");
  write_text(odd, "x");
  not_utf8.answers = {odd};
  EXPECT_TRUE(pick_alert_media(root.path(), "media", not_utf8).is_null());
  auto none = no_file_dialogs();  // a window without native dialogs
  EXPECT_TRUE(pick_alert_media(root.path(), "media", *none).is_null());
  EXPECT_EQ(import_overlay_asset(root.path(), *none), std::nullopt);
}

// The answer starts with `/imported/`, unlike that of `pick_alert_media`, which is relative to the
// imported folder (`media/...`).
TEST(AlertCommands, overlay_asset_lands_in_overlay_assets) {
  test::TempDir root("gc-asset");
  write_text(root / "logo.webp", "RIFF");
  ScriptedDialogs dialogs;
  dialogs.answers = {root / "logo.webp"};
  EXPECT_EQ(import_overlay_asset(root.path(), dialogs), "/imported/overlay-assets/logo.webp");
  EXPECT_EQ(dialogs.asked[0].title, "Pick a logo / image");
  EXPECT_EQ(dialogs.asked[0].filter.extensions,
            (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "gif", "avif"}));
  EXPECT_EQ(read_text(root / "imported" / "overlay-assets" / "logo.webp"), "RIFF");
}

// The dialog's filter is only a suggestion; a page, script, SVG or file of no known kind picked anyway never lands
// in the served folder.
TEST(AlertCommands, pickers_refuse_files_outside_their_kinds) {
  // `clip.mp3.html` shows that the last extension decides, and `logo` that a name without one is
  // refused. Each file goes through both pickers, and then both target folders are checked.
  for (const std::string file : {"logo.svg", "page.html", "x.js", "logo", "clip.mp3.html"}) {
    test::TempDir root("gc-asset-refused");
    write_text(root / file, "<script>x()</script>");
    ScriptedDialogs asset;
    asset.answers = {root / file};
    EXPECT_EQ(import_overlay_asset(root.path(), asset), std::nullopt) << file;
    ScriptedDialogs media;
    media.answers = {root / file};
    EXPECT_TRUE(pick_alert_media(root.path(), "media", media).is_null()) << file;
    EXPECT_FALSE(std::filesystem::exists(root / "imported" / "overlay-assets" / file)) << file;
    EXPECT_FALSE(std::filesystem::exists(root / "imported" / "media" / file)) << file;
  }
}

}  // namespace
}  // namespace gc::alerts
