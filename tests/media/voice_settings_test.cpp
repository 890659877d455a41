/*
 * Checks the stored voice and volume settings, the dialog for picking a voice clip, and the
 * clean-up of old preset voices. The settings tests write JSON files into a temp folder, call the
 * getters and setters, and compare results, file text and published frames. Frames are collected
 * through a callback, so a test can tell whether the overlays were told and with what. The dialog
 * is replaced by a class with a preset answer, and the clean-up runs on small folder trees built
 * by each test.
 */
#include "media/voice_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alerts/file_dialogs.hpp"
#include "common/file_support.hpp"
#include "common/temp_dir.hpp"

namespace gc::media {
namespace {

using json::Value;
using test::put;
using test::slurp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class VoiceSettings : public ::testing::Test {
 protected:
  test::TempDir dir{"gc-voice"};
  std::filesystem::path root = dir.path();
  std::vector<std::string> frames;
  // Copies the text, because the view need not stay valid after the callback returns. The lambda
  // keeps `this`, so `frames` is the fixture's own list.
  FramePublisher publish = [this](std::string_view f) { frames.emplace_back(f); };

  void power_tts(const std::string& json_text) { put(root / "imported" / "powertts.json", json_text); }
};

TEST_F(VoiceSettings, the_power_up_test_speaks_what_the_read_out_would) {
  struct Case {
    const char* name;
    std::optional<std::string> powertts;  // file text; nothing: no file
    std::optional<std::string> tts;
    std::optional<std::string> text;
    std::string frame;
  };
  const std::string dflt = std::string(kPowerTtsTestText);
  // The voice comes from the power-up settings first, then the read-out, else it is empty. Blank
  // text gives way to the default, but a text with any words keeps its outer spaces. The second
  // row is spoken although "enabled" is false, and "say_name" false drops the "TestViewer says: "
  // prefix.
  const std::vector<Case> cases = {
      {"no settings, no text", std::nullopt, std::nullopt, std::nullopt,
       R"({"t":"say","text":"TestViewer says: )" + dflt + R"(","voice_id":""})"},
      {"blank text, read-out off, the read-out voice", R"({"enabled":false})", R"({"voice_id":"amy"})",
       std::string("   \t"), R"({"t":"say","text":"TestViewer says: )" + dflt + R"(","voice_id":"amy"})"},
      {"a text is used untrimmed", R"({"say_name":false})", std::nullopt, std::string("  hi there  "),
       R"({"t":"say","text":"  hi there  ","voice_id":""})"},
      {"the power-up voice wins", R"({"voice_id":"pu-voice"})", R"({"voice_id":"amy"})", std::string("go"),
       R"({"t":"say","text":"TestViewer says: go","voice_id":"pu-voice"})"},
      {"a read-out voice that is no text", std::nullopt, R"({"voice_id":5})", std::string("go"),
       R"({"t":"say","text":"TestViewer says: go","voice_id":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row stored, so that a row without a file really runs without one.
    std::filesystem::remove_all(root / "imported");
    if (c.powertts) power_tts(*c.powertts);
    if (c.tts) put(readout_voice_path(root), *c.tts);
    frames.clear();
    test_power_tts(root, c.text, publish);
    // Exactly one frame, compared as text, which also fixes the order of its keys.
    EXPECT_THAT(frames, ElementsAre(c.frame));
  }
}

TEST_F(VoiceSettings, the_read_out_voice_reads_back_as_stored_or_its_defaults) {
  EXPECT_EQ(get_readout_voice(root), (Value{{"enabled", true}, {"voice_id", nullptr}, {"volume", 100}}));
  // A file that does not parse gives the same defaults as no file at all.
  put(readout_voice_path(root), "not json");
  EXPECT_EQ(get_readout_voice(root), (Value{{"enabled", true}, {"voice_id", nullptr}, {"volume", 100}}));
  EXPECT_EQ(load_tts_voice_id(root), "");
  // This one is valid JSON of the wrong shape: a list where an object is needed.
  put(readout_voice_path(root), R"(["amy"])");
  EXPECT_EQ(get_readout_voice(root), (Value{{"enabled", true}, {"voice_id", nullptr}, {"volume", 100}}))
      << "never a value of another type";
  EXPECT_EQ(load_tts_voice_id(root), "");

  struct Case {
    std::optional<std::string> voice;
    bool enabled;
    std::optional<std::uint32_t> volume;
    std::string stored;
  };
  // In the first row an empty voice is stored as null and 250 is capped to 100. In the second, a
  // missing volume becomes 100.
  const std::vector<Case> cases = {
      {std::string(""), true, 250, "{\n  \"enabled\": true,\n  \"voice_id\": null,\n  \"volume\": 100\n}"},
      {std::nullopt, false, std::nullopt, "{\n  \"enabled\": false,\n  \"voice_id\": null,\n  \"volume\": 100\n}"},
      {std::string("browser:Samantha"), true, 35,
       "{\n  \"enabled\": true,\n  \"voice_id\": \"browser:Samantha\",\n  \"volume\": 35\n}"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set_readout_voice(root, c.voice, c.enabled, c.volume));
    // Compares the whole file, so indentation, key order and the lack of a final newline are part
    // of the check.
    EXPECT_EQ(slurp(readout_voice_path(root)), c.stored);
  }
  // Reads what the last row of the table left in the file.
  EXPECT_EQ(load_tts_voice_id(root), "browser:Samantha");
}

TEST_F(VoiceSettings, the_read_out_voice_is_not_written_without_its_folder) {
  // The folder "missing" does not exist, and the setter reports an error instead of creating it.
  auto saved = set_readout_voice(root / "missing", std::string("amy"), true, 50);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message, ::testing::StartsWith("could not write tts.json: "));
}

TEST_F(VoiceSettings, the_master_volume_reads_80_unless_a_whole_number_is_stored) {
  struct Case {
    std::optional<std::string> file;
    std::uint32_t volume;
  };
  // A stored 0 is a real value and must not fall back to 80. Fractions, negatives and quoted
  // numbers are not converted but give the default. 4294967296 is 2 to the power 32, one more than
  // a 32-bit unsigned number can hold.
  const std::vector<Case> cases = {
      {std::nullopt, 80},        {R"({"master":55})", 55},  {R"({"master":0})", 0},   {R"({"master":55.5})", 80},
      {R"({"master":-3})", 80},  {R"({"master":"55"})", 80}, {R"({"volume":55})", 80}, {"[55]", 80},
      {"not json", 80},          {R"({"master":4294967296})", 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("<none>"));
    std::filesystem::remove_all(root / "imported");
    if (c.file) put(audio_settings_path(root), *c.file);
    EXPECT_EQ(get_master_volume(root), c.volume);
  }
}

TEST_F(VoiceSettings, setting_the_master_volume_stores_it_capped_and_tells_the_overlays) {
  struct Case {
    std::uint32_t given, stored;
    std::string frame;
  };
  // The file keeps a percentage while the frame carries a fraction: 150 is capped to 100 and sent
  // as 1.0, and 80 is sent as 0.8.
  const std::vector<Case> cases = {
      {150, 100, R"({"master":1.0,"t":"control"})"},
      {0, 0, R"({"master":0.0,"t":"control"})"},
      {80, 80, R"({"master":0.8,"t":"control"})"},
  };
  for (const auto& c : cases) {
    // Leaves just this row's frame for the one-element check below.
    frames.clear();
    ASSERT_TRUE(set_master_volume(root, c.given, publish));
    EXPECT_EQ(slurp(audio_settings_path(root)), "{\n  \"master\": " + std::to_string(c.stored) + "\n}");
    EXPECT_EQ(get_master_volume(root), c.stored);
    EXPECT_THAT(frames, ElementsAre(c.frame));
  }
}

TEST_F(VoiceSettings, a_master_volume_that_could_not_be_written_sends_no_frame) {
  // Putting a file beneath the settings path turns that path into a folder, so writing the
  // settings there has to fail.
  put(audio_settings_path(root) / "inside", "x");
  auto saved = set_master_volume(root, 40, publish);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message, ::testing::StartsWith("write audio.json: "));
  // Overlays must not be told of a volume that was not saved, so the frame may go out only after a
  // successful write.
  EXPECT_THAT(frames, IsEmpty());
}

// Stands in for the system's file dialog: `show` keeps the request for inspection and returns
// whatever the test put in `answer`.
class ScriptedDialog : public alerts::FileDialogs {
 public:
  Result<std::optional<std::filesystem::path>> answer;
  platform::shell::FileDialogRequest request;
  Result<std::optional<std::filesystem::path>> show(const platform::shell::FileDialogRequest& r) override {
    request = r;
    return answer;
  }
  Result<std::optional<std::filesystem::path>> open(const std::string&, const alerts::FileFilter&) override {
    // If the picker used this call or `save` instead of `show`, it would get an error and the
    // first expectation below would fail.
    return fail("not asked");
  }
  Result<std::optional<std::filesystem::path>> save(const std::string&, const alerts::FileFilter&,
                                                    const std::string&) override {
    return fail("not asked");
  }
};

TEST(VoiceSample, the_picked_clip_is_its_path_and_anything_else_is_null) {
  ScriptedDialog dialog;
  dialog.answer = std::optional<std::filesystem::path>("/home/me/clips/my voice.wav");
  EXPECT_EQ(pick_voice_sample(dialog), std::optional<std::string>("/home/me/clips/my voice.wav"));
  EXPECT_EQ(dialog.request.title, "Pick a voice reference clip (~10–20s of clean speech)");
  EXPECT_FALSE(dialog.request.save);
  EXPECT_EQ(dialog.request.filter.name, "Audio / video");
  EXPECT_THAT(dialog.request.filter.extensions,
              ElementsAre("wav", "mp3", "m4a", "aac", "ogg", "opus", "flac", "mp4", "mov", "webm", "mkv"));
  // The clip may be in a container the first filter does not name: "All files" comes after it.
  ASSERT_EQ(dialog.request.more_filters.size(), 1u);
  EXPECT_EQ(dialog.request.more_filters[0].name, "All files");
  EXPECT_THAT(dialog.request.more_filters[0].extensions, ElementsAre("*"));
  // A successful result holding no path: the dialog was closed without a choice.
  dialog.answer = std::optional<std::filesystem::path>();
  EXPECT_EQ(pick_voice_sample(dialog), std::nullopt);
  // The byte 0xFF cannot occur in UTF-8, so this path has no valid text form and is treated like
  // no choice.
  dialog.answer = std::optional<std::filesystem::path>("/home/me/\xff.wav");
  EXPECT_EQ(pick_voice_sample(dialog), std::nullopt);
  // A dialog that could not be shown also ends as null; the caller gets no error text.
  dialog.answer = fail(alerts::kNoFileDialogText);
  EXPECT_EQ(pick_voice_sample(dialog), std::nullopt);
}

class PresetPrune : public ::testing::Test {
 protected:
  test::TempDir dir{"gc-presets"};
  std::filesystem::path presets = dir / "tts" / "presets";
  std::filesystem::path voices = dir / "voices";

  // Makes a voice folder with a sample in it. Without `meta` there is no meta.json, which is how
  // the "bare" voice is made.
  void voice(const std::string& name, std::optional<std::string> meta) {
    put(voices / name / "sample.wav", "RIFF");
    if (meta) put(voices / name / "meta.json", *meta);
  }
  std::vector<std::string> left() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(voices)) names.push_back(e.path().filename().string());
    // Folder listings come in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PresetPrune, removes_only_presets_that_are_no_longer_shipped) {
  put(presets / "aria" / "meta.json", R"({"source":"preset"})");
  // Shipped but not among the voices. It is missing from the expected list too, since pruning
  // removes folders and does not install any.
  put(presets / "bram" / "meta.json", R"({"source":"preset"})");
  put(presets / "loose-file.txt", "a file, not a preset");
  voice("aria", R"({"source":"preset"})");        // still shipped
  voice("dropped", R"({"source":"preset"})");     // a preset the release no longer ships
  // Removed, because just folders inside `presets` count as shipped; a plain file of the same name
  // does not protect it.
  voice("loose-file.txt", R"({"source":"preset"})");  // named like a file of the presets folder
  voice("cased", R"({"source":"Preset"})");       // not exactly the word
  voice("mine", R"({"source":"clone"})");
  voice("bare", std::nullopt);
  // Unreadable or oddly shaped metadata does not prove that a voice is a preset, so this one and
  // the next are kept.
  voice("broken", "{not json");
  voice("listed", R"(["source","preset"])");
  put(voices / "stray.txt", "x");
  prune_preset_voices(presets, voices);
  EXPECT_THAT(left(), ElementsAre("aria", "bare", "broken", "cased", "listed", "mine", "stray.txt"));
  EXPECT_FALSE(std::filesystem::exists(voices / "dropped"));
  EXPECT_FALSE(std::filesystem::exists(voices / "loose-file.txt"));
}

TEST_F(PresetPrune, an_empty_or_missing_presets_folder_removes_nothing) {
  voice("dropped", R"({"source":"preset"})");
  // The presets folder does not exist yet. If that were taken as "nothing is shipped", every
  // installed preset would be deleted.
  prune_preset_voices(presets, voices);
  std::filesystem::create_directories(presets);
  // A folder holding just a file ships no preset either, so it is treated like an empty one.
  put(presets / "only-a-file.txt", "x");
  prune_preset_voices(presets, voices);
  EXPECT_THAT(left(), ElementsAre("dropped"));
  // A missing voices folder must be accepted without an exception.
  prune_preset_voices(presets, dir / "no-voices");
}

}  // namespace
}  // namespace gc::media
