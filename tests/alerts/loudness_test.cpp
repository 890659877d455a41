/*
 * Runs the loudness batch and the restore step on temporary folders, with fake normalisers in
 * place of real media tools, and checks the alert file, the events and the copied sounds. A test
 * writes the alert file first, because the functions under test read it from disk, then passes a
 * normaliser and reads the results back. Normalising moves a design's path to a copy under
 * media/normalized and keeps the old path in original_path. Restoring turns original_path into
 * path again, so the two steps share that member.
 */
#include "alerts/loudness.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "alerts/alert_file.hpp"
#include "alerts_test_support.hpp"

namespace gc::alerts {
namespace {

using testing::read_text;
using testing::write_text;

// A stand-in for the media tools: copies the source and reports a loudness by file name; "bad.mp3" fails.
struct CopyingNormaliser {
  std::vector<std::string> sources;
  // The returned function captures `this`, so the CopyingNormaliser has to outlive the run that
  // uses it.
  FileNormaliser fn() {
    return [this](const std::filesystem::path& src, const std::filesystem::path& dst) -> Result<double> {
      // Recorded before the failure branch, so a file that fails is still listed. A name missing
      // from `sources` means the batch turned the file down without calling the normaliser.
      sources.push_back(src.filename().string());
      if (src.filename() == "bad.mp3") return fail("ffmpeg exited with 1");
      // overwrite_existing lets a second run replace the copy made by the first. copy_file creates
      // no folders, so the destination's folder has to exist before this call.
      std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
      // This number comes back as "before" in the progress event.
      return -23.5;
    };
  }
};

// Five designs name only two distinct files: a and b share horn.mp3, c uses the failing file, d
// has a null sound and e has none. The expected total is therefore 2.
const char* kTwoSharing = R"({"alerts":[
  {"id":"a","sound":{"path":"media/horn.mp3","volume":70}},
  {"id":"b","sound":{"path":"media/horn.mp3"}},
  {"id":"c","sound":{"path":"media/bad.mp3"}},
  {"id":"d","sound":null},
  {"id":"e"}
]})";

// Both paths are derived from the temporary root. The constructor writes the two sounds but no
// alert file, so each test supplies its own contents or leaves the file absent.
struct Fixture {
  test::TempDir root{"gc-loudness"};
  std::filesystem::path settings() const { return root / "imported"; }
  std::filesystem::path alerts() const { return alerts_json_path(root.path()); }
  Fixture() {
    write_text(settings() / "media" / "horn.mp3", "HORN");
    write_text(settings() / "media" / "bad.mp3", "BAD");
  }
};

TEST(Loudness, shared_files_are_normalised_once_and_every_design_is_repointed) {
  Fixture f;
  write_text(f.alerts(), kTwoSharing);
  CopyingNormaliser tool;
  std::vector<json::Value> events;
  auto run = normalize_alert_sounds_loudness(
      f.settings(), f.alerts(), [&](const LoudnessProgress& p) { events.push_back(loudness_progress_event(p)); },
      tool.fn());
  ASSERT_TRUE(run) << run.error().message;
  // Counts are per file and not per design: two designs use horn.mp3, yet it counts once.
  EXPECT_EQ(run->normalized, 1u);
  EXPECT_EQ(run->failed, 1u);
  EXPECT_EQ(tool.sources, (std::vector<std::string>{"horn.mp3", "bad.mp3"}));
  // The start event carries the total before any file is done. `done` counts failures too, so
  // bad.mp3 reports 2 of 2, with "error" in place of "before" and "target".
  const std::vector<std::string> expected_events = {
      R"({"kind":"normalize_start","target":-16.0,"total":2})",
      R"({"before":-23.5,"done":1,"kind":"normalize_progress","name":"horn.mp3","target":-16.0,"total":2})",
      R"({"done":2,"error":"ffmpeg exited with 1","kind":"normalize_progress","name":"bad.mp3","total":2})",
  };
  ASSERT_EQ(events.size(), expected_events.size());
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(json::write_json_compact(events[i]), expected_events[i]);
  EXPECT_EQ(json::write_json_compact(loudness_done_event(*run)),
            R"({"failed":1,"kind":"normalize_done","normalized":1,"target":-16.0})");

  auto doc = json::json_from_text(read_text(f.alerts())).value();
  // One normalised file has to repoint both designs that share it, each keeping its own
  // original_path.
  for (int i : {0, 1}) {
    EXPECT_EQ(doc["alerts"][i]["sound"]["path"], "media/normalized/horn.mp3");
    EXPECT_EQ(doc["alerts"][i]["sound"]["original_path"], "media/horn.mp3");
  }
  EXPECT_EQ(doc["alerts"][0]["sound"]["volume"], 70);
  // A failed file leaves its design as it was, without an original_path, so a restore has nothing
  // to undo there.
  EXPECT_EQ(doc["alerts"][2]["sound"], (json::Value{{"path", "media/bad.mp3"}}));
  // The fake copies bytes unchanged, so "HORN" shows that the output came from the right source.
  EXPECT_EQ(read_text(f.settings() / "media" / "normalized" / "horn.mp3"), "HORN");
}

TEST(Loudness, a_second_run_starts_again_from_the_untouched_source) {
  Fixture f;
  write_text(f.alerts(), R"({"alerts":[{"id":"a","sound":{"path":"media/horn.mp3"}}]})");
  CopyingNormaliser tool;
  auto quiet = [](const LoudnessProgress&) {};
  ASSERT_TRUE(normalize_alert_sounds_loudness(f.settings(), f.alerts(), quiet, tool.fn()));
  ASSERT_TRUE(normalize_alert_sounds_loudness(f.settings(), f.alerts(), quiet, tool.fn()));
  // `sources` holds bare file names, which are the same for the source and its normalised copy.
  // Two entries therefore show only that the tool ran twice; the check on the design below shows
  // which path was used.
  EXPECT_EQ(tool.sources, (std::vector<std::string>{"horn.mp3", "horn.mp3"}));
  auto doc = json::json_from_text(read_text(f.alerts())).value();
  // Had the second run taken the current path as its source, original_path would now be
  // media/normalized/horn.mp3.
  EXPECT_EQ(doc["alerts"][0]["sound"],
            (json::Value{{"original_path", "media/horn.mp3"}, {"path", "media/normalized/horn.mp3"}}));
}

TEST(Loudness, runs_that_cannot_start_write_nothing) {
  // Each row gives a label, the alert file's contents (nullopt for no file), whether a normaliser
  // is passed, and the start of the expected message.
  const std::vector<std::tuple<std::string, std::optional<std::string>, bool, std::string>> cases = {
      {"no file", std::nullopt, true, "read alerts.json: No such file or directory"},
      {"not JSON", "{", true, "alerts.json invalid: "},
      {"no sounds", R"({"alerts":[{"id":"a","sound":null},{"id":"b","sound":{"volume":3}}]})", true,
       "no alert sounds to normalize"},
      {"no media tools", R"({"alerts":[{"id":"a","sound":{"path":"media/horn.mp3"}}]})", false, kNoMediaToolsText},
  };
  for (const auto& [label, content, with_tool, message] : cases) {
    Fixture f;
    if (content) write_text(f.alerts(), *content);
    CopyingNormaliser tool;
    int reports = 0;
    // nullptr converts to an empty FileNormaliser, which the batch must notice before it calls it.
    auto run = normalize_alert_sounds_loudness(
        f.settings(), f.alerts(), [&](const LoudnessProgress&) { ++reports; }, with_tool ? tool.fn() : nullptr);
    ASSERT_FALSE(run) << label;
    // rfind with position 0 gives 0 only when the message begins with the expected text. The
    // parser's own wording after "alerts.json invalid: " is left open this way.
    EXPECT_EQ(run.error().message.rfind(message, 0), 0u) << label << ": " << run.error().message;
    // Not even the start event may be sent when the run is refused.
    EXPECT_EQ(reports, 0) << label;
    if (content) {
      EXPECT_EQ(read_text(f.alerts()), *content) << label;
    }
  }
}

TEST(Loudness, a_source_outside_the_settings_folder_fails_that_file_only) {
  Fixture f;
  write_text(f.alerts(), R"({"alerts":[{"id":"a","sound":{"path":"../../gc-auth.json"}},
                                       {"id":"b","sound":{"path":"media/horn.mp3"}}]})");
  CopyingNormaliser tool;
  auto run = normalize_alert_sounds_loudness(f.settings(), f.alerts(), [](const LoudnessProgress&) {}, tool.fn());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->failed, 1u);
  // The first path climbs out of the settings folder and counts as failed without reaching the
  // tool, while the batch goes on to horn.mp3.
  EXPECT_EQ(tool.sources, std::vector<std::string>{"horn.mp3"});
}

TEST(Loudness, restore_points_designs_back_and_a_second_restore_has_nothing_to_do) {
  Fixture f;
  // Design a has a usable original_path, b has a number there and c has none. Only a counts as
  // restored; b loses the unusable member but keeps its path.
  const std::string normalised = R"({"alerts":[
    {"id":"a","sound":{"original_path":"media/horn.mp3","path":"media/normalized/horn.mp3"}},
    {"id":"b","sound":{"original_path":5,"path":"media/normalized/x.mp3"}},
    {"id":"c","sound":{"path":"media/plain.mp3"}}
  ]})";
  write_text(f.alerts(), normalised);
  auto first = restore_original_sounds(f.root.path());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "restored 1 alerts to original sound");
  auto doc = json::json_from_text(read_text(f.alerts())).value();
  EXPECT_EQ(doc["alerts"][0]["sound"], (json::Value{{"path", "media/horn.mp3"}}));
  EXPECT_EQ(doc["alerts"][1]["sound"], (json::Value{{"path", "media/normalized/x.mp3"}}));
  const std::string after_first = read_text(f.alerts());
  auto second = restore_original_sounds(f.root.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "already on original sounds");
  // The first restore removed original_path from both a and b, so the second finds none and must
  // leave the text unchanged.
  EXPECT_EQ(read_text(f.alerts()), after_first);
}

TEST(Loudness, the_command_refuses_without_an_alert_file_and_otherwise_reports_through_events) {
  Fixture f;
  std::mutex m;
  std::condition_variable cv;
  std::vector<json::Value> events;
  // The run may report from another thread, so the event is stored under the mutex before the
  // waiting test is woken.
  auto emit = [&](const json::Value& e) {
    std::lock_guard lock(m);
    events.push_back(e);
    cv.notify_all();
  };
  // A backup alone is not enough to start: with alerts.json absent the command is refused at once.
  write_text(f.alerts().parent_path() / "alerts.bak", R"({"alerts":[]})");
  auto refused = start_normalize_alert_sounds(f.root.path(), emit, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "no alerts imported yet — import a Botrix bid first");

  write_text(f.alerts(), R"({"alerts":[{"id":"a"}]})");
  // Starting succeeds although the file has no sounds. That problem arrives later, as a
  // normalize_error event.
  ASSERT_TRUE(start_normalize_alert_sounds(f.root.path(), emit, nullptr));
  std::unique_lock lock(m);
  // The predicate also covers an event that came before the wait began. The lock is held again on
  // return, so reading events[0] is guarded.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !events.empty(); }));
  EXPECT_EQ(json::write_json_compact(events[0]),
            R"({"kind":"normalize_error","text":"no alert sounds to normalize"})");
}

TEST(Loudness, files_run_side_by_side_up_to_the_limit_and_report_one_at_a_time) {
  Fixture f;
  std::string designs;
  for (int i = 0; i < 8; ++i) {
    write_text(f.settings() / "media" / ("s" + std::to_string(i) + ".wav"), "S");
    designs += std::string(i ? "," : "") + R"({"id":"a)" + std::to_string(i) + R"(","sound":{"path":"media/s)" +
               std::to_string(i) + R"(.wav"}})";
  }
  write_text(f.alerts(), R"({"alerts":[)" + designs + "]}");
  // The first three files wait until three run at once: a batch that ran them one by one would never get there.
  std::mutex m;
  std::condition_variable cv;
  // `m` guards all three counters. `started` only grows, so once it reaches 3 the later files pass
  // the gate without waiting.
  int running = 0, most = 0, started = 0;
  FileNormaliser gated = [&](const std::filesystem::path&, const std::filesystem::path&) -> Result<double> {
    std::unique_lock lock(m);
    // The increment comes first, so this call is included in the peak.
    most = std::max(most, ++running);
    ++started;
    cv.notify_all();
    // Waiting releases the lock, which lets other calls in. The first two block here; the third
    // raises `started` to 3 and wakes them.
    const bool all_there = cv.wait_for(lock, std::chrono::seconds(30), [&] { return started >= 3; });
    --running;
    // A batch without enough parallel calls fails its file after the timeout instead of hanging
    // the test.
    if (!all_there) return fail("ran alone");
    return -20.0;
  };
  std::vector<std::size_t> done;
  bool reporting = false, overlapped = false;
  auto run = normalize_alert_sounds_loudness(
      f.settings(), f.alerts(),
      [&](const LoudnessProgress& p) {
        // A report that began while another was still between the two assignments would find
        // `reporting` true, and `overlapped` would stay set.
        overlapped |= reporting;
        reporting = true;
        done.push_back(p.done);
        reporting = false;
      },
      gated, 3);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->normalized, 8u);
  // Exactly 3: the gate forces at least three calls at once, and the limit passed as the last
  // argument allows no more.
  EXPECT_EQ(most, 3);
  EXPECT_FALSE(overlapped);
  // Nine reports for eight files: the start with 0, then one for each finished file, counting up
  // whichever file finishes first.
  EXPECT_EQ(done, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Loudness, sources_outside_the_media_folder_are_refused) {
  Fixture f;
  write_text(f.root / "imported" / "alerts.bak", "{}");
  // The link makes media/up/alerts.bak look like a path inside the media folder, while it resolves
  // to a file outside it. A check on the text alone would accept it.
  std::filesystem::create_symlink(f.root / "imported", f.settings() / "media" / "up");
  // Covers absolute and drive paths, backslashes, a file beside the media folder, the link, an
  // empty path, the folder itself and a climb out of the settings folder.
  const std::vector<std::string> refused = {"/etc/passwd", "C:\\Users\\me\\horn.mp3", "media\\..\\alerts.bak",
                                            "alerts.bak", "media/up/alerts.bak", "", "media/", "../media/horn.mp3"};
  std::string designs;
  for (std::size_t i = 0; i < refused.size(); ++i)
    designs += json::write_json_compact(json::Value{{"id", std::to_string(i)}, {"sound", {{"path", refused[i]}}}}) + ",";
  // Each refused design ends in a comma, so the accepted one has to come last to close the array.
  write_text(f.alerts(), R"({"alerts":[)" + designs + R"({"id":"ok","sound":{"path":"media/horn.mp3"}}]})");
  CopyingNormaliser tool;
  std::vector<std::string> errors;
  // Reports without an error, such as the start and the good file, are skipped, so errors[i]
  // belongs to refused[i].
  auto run = normalize_alert_sounds_loudness(
      f.settings(), f.alerts(), [&](const LoudnessProgress& p) { if (p.error) errors.push_back(*p.error); }, tool.fn());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->normalized, 1u);
  EXPECT_EQ(run->failed, refused.size());
  EXPECT_EQ(tool.sources, std::vector<std::string>{"horn.mp3"});
  for (std::size_t i = 0; i < refused.size(); ++i)
    EXPECT_EQ(errors.at(i), "not a sound inside the media folder: " + refused[i]);
}

}  // namespace
}  // namespace gc::alerts
