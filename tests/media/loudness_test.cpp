/*
 * Checks loudness normalisation at two levels: a single file, and the batch over the sounds of an
 * alert file. For a file, a first ffmpeg pass measures, its JSON is parsed, and a second pass
 * applies the values; the tests cover the parser and arguments on fixed text, then measure real
 * output. The batch tests run the same two passes through the alert file, checking which sources
 * are processed, how progress is reported, what is written back and how it is undone.
 */
#include "media/loudness.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "alerts/alert_editing.hpp"
#include "alerts/alert_file.hpp"
#include "alerts/loudness.hpp"
#include "base/files.hpp"
#include "media_test_support.hpp"

namespace gc::media {
namespace {

namespace fs = std::filesystem;

// The values are quoted strings, as loudnorm prints them, and the parser hands them on as text, so
// "0.00" reaches the second pass unchanged.
constexpr const char* kPassOneTail = R"([Parsed_loudnorm_0 @ 0x5581] 
{
	"input_i" : "-47.81",
	"input_tp" : "-44.08",
	"input_lra" : "0.00",
	"input_thresh" : "-57.81",
	"output_i" : "-16.52",
	"output_tp" : "-12.79",
	"output_lra" : "0.00",
	"output_thresh" : "-26.52",
	"normalization_type" : "linear",
	"target_offset" : "0.52"
}
)";

TEST(Loudnorm, the_measurements_are_read_from_the_last_json_block) {
  // The log line in front has braces of its own, so a parser starting at the first brace would
  // fail here.
  auto m = parse_loudnorm_measurements(std::string("Input #0 {not this}\n") + kPassOneTail);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(*m, (LoudnormMeasurements{"-47.81", "-44.08", "0.00", "-57.81", "0.52"}));
  EXPECT_EQ(loudnorm_apply_filter(*m),
            "loudnorm=I=-16:TP=-1.5:LRA=11:measured_I=-47.81:measured_TP=-44.08:measured_LRA=0.00:"
            "measured_thresh=-57.81:offset=0.52:linear=true:print_format=summary");
  EXPECT_EQ(loudnorm_measure_args("/s/a.wav"),
            (std::vector<std::string>{"-hide_banner", "-i", "/s/a.wav", "-af",
                                      "loudnorm=I=-16:TP=-1.5:LRA=11:print_format=json", "-f", "null", "-"}));
  // The rate is set explicitly because loudnorm may work at 192 kHz inside, and the output would
  // otherwise inherit that. -vn keeps out pictures embedded in a sound file.
  EXPECT_EQ(loudnorm_apply_args("/s/a.wav", *m, "/o/a.wav"),
            (std::vector<std::string>{"-hide_banner", "-y", "-i", "/s/a.wav", "-vn", "-af", loudnorm_apply_filter(*m),
                                      "-ar", "48000", "/o/a.wav"}));
}

TEST(Loudnorm, broken_measurements_give_their_own_texts) {
  // Each stage has its own text: no brace at all, a brace never closed, invalid JSON, then a
  // missing field. A value that is a number instead of a string, as in "input_i":-20, counts as
  // missing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Error opening input: Invalid data found\n", "loudnorm pass 1 produced no measurements"},
      {"{\n\t\"input_i\" : \"-20\",\n", "loudnorm measurement JSON was truncated"},
      {"{ \"input_i\" : -20 ,, }", "could not parse loudnorm measurements: "},
      {R"({"input_i":"-20","input_tp":"-3","input_lra":"1","target_offset":"0"})",
       "loudnorm measurement missing `input_thresh`"},
      {R"({"input_i":-20,"input_tp":"-3"})", "loudnorm measurement missing `input_i`"},
      {"[]{}", "loudnorm measurement missing `input_i`"},
  };
  for (const auto& [err, message] : cases) {
    auto m = parse_loudnorm_measurements(err);
    ASSERT_FALSE(m) << err;
    EXPECT_EQ(m.error().message.rfind(message, 0), 0u) << err << " -> " << m.error().message;
  }
}

TEST(Loudnorm, a_quiet_and_a_loud_sound_both_end_within_one_lu_of_the_target) {
  test::TempDir t("gc-loudnorm");
  const fs::path quiet = testing::make_sine_wav(t / "quiet.wav", 5, 0.05);
  const fs::path loud = testing::make_sine_wav(t / "loud.wav", 5, 6.0);
  // One source lies below the target and one above it, so both raising and lowering are exercised.
  for (const fs::path& source : {quiet, loud}) {
    const fs::path out = t / "out" / source.filename();
    const double source_level = testing::measured_loudness(source).value();
    auto before = normalize_file_loudness(source, out);
    ASSERT_TRUE(before) << before.error().message;
    // The returned level is the one measured before the change, not the level of the output.
    EXPECT_NEAR(*before, source_level, 0.5) << source;
    const auto after = testing::measured_loudness(out);
    ASSERT_TRUE(after) << out;
    EXPECT_NEAR(*after, -16.0, 1.0) << source << " measured " << source_level << " before";
    const json::Value report = testing::ffprobe_report(out);
    EXPECT_EQ(report["streams"][0].value("sample_rate", ""), "48000");
  }
}

TEST(Loudnorm, a_file_ffmpeg_cannot_read_fails_in_the_measuring_pass) {
  test::TempDir t("gc-loudnorm-bad");
  // The file exists, so the check for a missing input lets it through and the error comes from
  // ffmpeg printing no JSON.
  std::ofstream(t / "junk.wav") << "RIFF? no";
  auto r = normalize_file_loudness(t / "junk.wav", t / "out" / "junk.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "loudnorm pass 1 produced no measurements");
  auto missing = normalize_file_loudness(t / "none.wav", t / "out" / "none.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "input not found: " + (t / "none.wav").string());
}

// The alert file's batch with the real two passes.
struct Batch : ::testing::Test {
  test::TempDir root{"gc-loudness-batch"};
  // Sound paths in the alert file, such as media/horn.wav, are relative to this folder.
  fs::path imported() const { return root / "imported"; }
  fs::path alerts() const { return alerts::alerts_json_path(root.path()); }
  json::Value read_alerts() const { return json::json_from_text(read_file(alerts()).value()).value(); }
  void write_alerts(const std::string& text) const {
    fs::create_directories(imported());
    // A failed ASSERT leaves only this helper; the calling test goes on, marked as failed.
    ASSERT_TRUE(write_file_atomic(alerts(), text));
  }
};

TEST_F(Batch, shared_sources_run_once_same_names_stay_apart_and_every_output_is_on_target) {
  // The two horn.wav files share a name but not a folder, so their outputs would collide in
  // media/normalized without a suffix.
  testing::make_sine_wav(imported() / "media" / "horn.wav", 2, 0.05);
  testing::make_sine_wav(imported() / "media" / "pack" / "horn.wav", 2, 3.0);
  testing::make_sine_wav(imported() / "media" / "chime.wav", 2, 0.5);
  // Eight alerts give six sources. follow, sub and gift all mean media/horn.wav, since gift counts
  // by its original_path and not by its already normalised file. The other five are pack/horn.wav,
  // chime.wav, gone.wav and the two paths outside the media folder.
  write_alerts(R"({"alerts":[
    {"id":"follow","sound":{"path":"media/horn.wav","volume":60}},
    {"id":"sub","sound":{"path":"media/horn.wav"}},
    {"id":"raid","sound":{"path":"media/pack/horn.wav"}},
    {"id":"gift","sound":{"original_path":"media/horn.wav","path":"media/normalized/horn.wav"}},
    {"id":"bits","sound":{"path":"media\\chime.wav"}},
    {"id":"tip","sound":{"path":"media/gone.wav"}},
    {"id":"host","sound":{"path":"/etc/passwd"}},
    {"id":"cheer","sound":{"path":"media/../../gc-auth.json"}}
  ],"source":"test"})");
  std::vector<alerts::LoudnessProgress> reports;
  // The callback appends without a lock, so the batch must deliver its reports one at a time.
  auto run = alerts::normalize_alert_sounds_loudness(
      imported(), alerts(), [&](const alerts::LoudnessProgress& p) { reports.push_back(p); }, normalize_file_loudness,
      4);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->normalized, 3u);
  EXPECT_EQ(run->failed, 3u);
  // One report at the start with nothing done, then one for each of the six sources.
  ASSERT_EQ(reports.size(), 7u);
  EXPECT_EQ(reports[0].done, 0u);
  EXPECT_EQ(reports[0].total, 6u);
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].done, i);  // one report per file, counting up whichever file finished
    EXPECT_EQ(reports[i].total, 6u);
    // Exactly one of the two is set: the earlier level on success, the reason on failure.
    EXPECT_NE(reports[i].before.has_value(), reports[i].error.has_value());
  }
  std::map<std::string, std::string> errors;
  for (const auto& r : reports)
    if (r.error) errors[r.name] = *r.error;
  EXPECT_EQ(errors["gone.wav"], "input not found: " + (imported() / "media" / "gone.wav").string());
  // An absolute path and one that climbs out with ".." are both refused, and the message quotes
  // the path as the alert file has it.
  EXPECT_EQ(errors["passwd"], "not a sound inside the media folder: /etc/passwd");
  EXPECT_EQ(errors["gc-auth.json"], "not a sound inside the media folder: media/../../gc-auth.json");

  const json::Value doc = read_alerts();
  const auto& a = doc["alerts"];
  // Only the path changes and the original is noted beside it; other fields such as volume stay.
  EXPECT_EQ(a[0]["sound"], (json::Value{{"original_path", "media/horn.wav"}, {"path", "media/normalized/horn.wav"},
                                        {"volume", 60}}));
  EXPECT_EQ(a[1]["sound"]["path"], "media/normalized/horn.wav");
  EXPECT_EQ(a[2]["sound"], (json::Value{{"original_path", "media/pack/horn.wav"},
                                        {"path", "media/normalized/horn-2.wav"}}));
  EXPECT_EQ(a[3]["sound"]["path"], "media/normalized/horn.wav");
  // The original keeps its backslash exactly as written, so a restore gives back the same text,
  // while the new path uses forward slashes.
  EXPECT_EQ(a[4]["sound"], (json::Value{{"original_path", "media\\chime.wav"},
                                        {"path", "media/normalized/chime.wav"}}));
  // A sound that failed is left untouched and gets no original_path.
  EXPECT_EQ(a[5]["sound"], (json::Value{{"path", "media/gone.wav"}}));
  EXPECT_EQ(doc["source"], "test");
  for (const char* name : {"horn.wav", "horn-2.wav", "chime.wav"}) {
    const auto level = testing::measured_loudness(imported() / "media" / "normalized" / name);
    ASSERT_TRUE(level) << name;
    EXPECT_NEAR(*level, -16.0, 1.0) << name;
  }

  // Restore: every design with an original goes back; then there is nothing left to do and the file stays as is.
  auto restored = alerts::restore_alert_sound_originals(alerts());
  ASSERT_TRUE(restored);
  // follow, sub, raid, gift and bits have an original; the three failed sounds never got one.
  EXPECT_EQ(*restored, 5u);
  EXPECT_EQ(read_alerts()["alerts"][2]["sound"], (json::Value{{"path", "media/pack/horn.wav"}}));
  const std::string after = read_file(alerts()).value();
  auto again = alerts::restore_alert_sound_originals(alerts());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(read_file(alerts()).value(), after);
  // Restoring edits the alert file only, so the normalised sounds stay on disk.
  EXPECT_TRUE(fs::exists(imported() / "media" / "normalized" / "horn-2.wav"));
}

TEST_F(Batch, an_edit_saved_while_the_batch_runs_is_kept) {
  testing::make_sine_wav(imported() / "media" / "horn.wav", 1, 0.05);
  write_alerts(R"({"alerts":[{"id":"follow","message":"old","sound":{"path":"media/horn.wav"}},
                             {"id":"sub","message":"keep"}]})");
  // The streamer saves an alert while the sound is being normalised.
  auto editing = [&](const fs::path& source, const fs::path& output) -> Result<double> {
    // The save happens after the batch has chosen its sources and before it writes the new paths.
    // The test passes only if the batch puts those paths into the file as it then stands, since
    // writing back a copy read at the start would bring "old" back.
    alerts::AlertEdit edit;
    edit.id = "follow";
    edit.message = "edited during the batch";
    // A failed save is returned as a failure of this sound, so the path check at the end would
    // fail too.
    if (auto saved = alerts::update_alert(root.path(), edit); !saved) return fail(saved.error().message);
    return normalize_file_loudness(source, output);
  };
  auto run = alerts::normalize_alert_sounds_loudness(imported(), alerts(), [](const alerts::LoudnessProgress&) {},
                                                     editing, 2);
  ASSERT_TRUE(run) << run.error().message;
  const json::Value doc = read_alerts();
  EXPECT_EQ(doc["alerts"][0]["message"], "edited during the batch");
  EXPECT_EQ(doc["alerts"][0]["sound"]["path"], "media/normalized/horn.wav");
  EXPECT_EQ(doc["alerts"][1]["message"], "keep");
}

}  // namespace
}  // namespace gc::media
