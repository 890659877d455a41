/*
 * Checks the soundboard from the saved list to the frame sent out: finding a sound by its redeem
 * title, playing it by id, accepting clip addresses, importing a file and cleaning out retired
 * sounds at start-up. Each test that needs files has its own temporary root, where sounds.json
 * holds the list and imported/sounds the clips. Sent frames are captured as JSON text and compared
 * whole, so a changed key or value fails the test.
 */
#include "alerts/soundboard.hpp"

#include <gtest/gtest.h>

#include "alerts_test_support.hpp"
#include "model/sound.hpp"

namespace gc::alerts {
namespace {

using model::Sound;
using testing::FrameCapture;
using testing::read_text;
using testing::write_text;

// The id is copied, not moved, because the name is built from it as well: horn becomes "horn
// name". The volume of 80 is what the expected frames below show.
Sound clip(std::string id, std::string file, std::string title = "") {
  return Sound{id, id + " name", std::move(file), 80, std::move(title), ""};
}

TEST(Soundboard, redeem_titles_match_trimmed_and_ignoring_ascii_case_only) {
  // Order matters. The entry with an empty title comes first, so a blank redeem would hit it if
  // blanks could match, and horn precedes horn2, which has the same title once trimmed and
  // case-folded.
  const std::vector<Sound> sounds = {
      clip("empty", "/imported/sounds/e.mp3", ""),
      clip("horn", "/imported/sounds/h.mp3", "  air horn "),
      clip("horn2", "/imported/sounds/h2.mp3", "Air Horn"),
      clip("accent", "/imported/sounds/a.mp3", "ÉCLAIR"),
  };
  // Spaces inside a title count, so two of them do not match one. Case folding stops at ASCII: the
  // accented capital matches itself but not its small form.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"AIR HORN", "horn"},      {"\tair horn\n", "horn"}, {"air  horn", std::nullopt},
      {"", std::nullopt},        {"   ", std::nullopt},     {"éclair", std::nullopt},
      {"ÉCLAIR", "accent"},      {"air horn!", std::nullopt},
  };
  for (const auto& [title, id] : cases) {
    auto found = find_sound_by_redeem_title(sounds, title);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, id) << "title '" << title << "'";
  }
}

TEST(Soundboard, play_sends_the_first_entry_with_the_id_and_refuses_unknown_ones) {
  test::TempDir root("gc-play-sound");
  FrameCapture frames;
  auto missing = play_sound(root.path(), "s1", frames);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "sound not found");
  Sound first = clip("s1", "/imported/sounds/one.mp3");
  // Shares the id but differs in file and volume, so the expected frame, with one.mp3 and 80, can
  // only come from the first entry.
  Sound second = clip("s1", "/imported/sounds/two.mp3");
  second.volume = 20;
  ASSERT_TRUE(set_sounds(root.path(), {first, second}));
  ASSERT_TRUE(play_sound(root.path(), "s1", frames));
  // Ids are compared exactly, unlike redeem titles. The single captured frame below also shows
  // that neither refused call sent anything.
  EXPECT_EQ(play_sound(root.path(), "S1", frames).error().message, "sound not found");
  EXPECT_EQ(frames.frames(),
            std::vector<std::string>{
                R"({"by":"","file":"/imported/sounds/one.mp3","name":"s1 name","t":"sound","volume":80})"});
}

TEST(Soundboard, push_names_who_played_it) {
  FrameCapture frames;
  // Takes the sound itself, so no root or saved list is involved; the second argument ends up in
  // the frame's "by", which play_sound left empty.
  push_sound(clip("x", "/imported/media/x.wav"), "ana", frames);
  EXPECT_EQ(frames.frames(),
            std::vector<std::string>{R"({"by":"ana","file":"/imported/media/x.wav","name":"x name","t":"sound","volume":80})"});
}

TEST(Soundboard, clips_are_accepted_only_inside_the_imported_sounds_and_media_folders) {
  // The two folders differ in depth: media accepts a file in its normalized subfolder, while a
  // subfolder of sounds is refused below.
  for (const std::string ok : {"/imported/sounds/a.mp3", "/imported/media/a b.wav", "/imported/media/normalized/x.mp3"})
    EXPECT_TRUE(is_clip_address(ok)) << ok;
  for (const std::string bad : {"/imported/sounds/../../gc-auth.json", "/imported/sounds/sub/a.mp3",
                                "/imported/media/..", "/gc-auth.json", "https://example.test/a.mp3", "media/a.mp3",
                                "/imported/sounds/", "/imported/media/a\\b.mp3", "/imported/media//a.mp3",
                                "/imported/sounds/.hidden", "/imported/overlay-assets/a.mp3"})
    EXPECT_FALSE(is_clip_address(bad)) << bad;

  test::TempDir root("gc-set-sounds");
  ASSERT_TRUE(set_sounds(root.path(), {clip("ok", "/imported/sounds/ok.mp3")}));
  const std::string saved = read_text(model::sounds_path(root.path()));
  // One bad address refuses the whole list, including the valid entry before it, and the saved
  // file keeps its bytes.
  auto refused = set_sounds(root.path(), {clip("ok", "/imported/sounds/ok.mp3"), clip("bad", "/gc-auth.json")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "sound bad: the clip must be in the imported sounds or media folder");
  EXPECT_EQ(read_text(model::sounds_path(root.path())), saved);
}

TEST(Soundboard, import_copies_the_clip_into_sounds) {
  test::TempDir root("gc-import-sound");
  write_text(root / "pick" / "Boom.ogg", "OGG");
  testing::ScriptedDialogs dialogs;
  // The first answer picks a file, the second stands for a cancelled dialog, which makes the
  // import return no address.
  dialogs.answers = {root / "pick" / "Boom.ogg", std::nullopt};
  // The result is the address a sound entry stores, not the path on disk.
  EXPECT_EQ(import_sound(root.path(), dialogs), "/imported/sounds/Boom.ogg");
  EXPECT_EQ(read_text(root / "imported" / "sounds" / "Boom.ogg"), "OGG");
  EXPECT_EQ(dialogs.asked[0].title, "Pick a sound clip");
  EXPECT_EQ(dialogs.asked[0].filter.extensions,
            (std::vector<std::string>{"mp3", "wav", "ogg", "m4a", "aac", "flac", "opus", "webm"}));
  EXPECT_EQ(import_sound(root.path(), dialogs), std::nullopt);
}

TEST(Soundboard, start_up_clean_up_removes_only_retired_entries_that_point_at_their_own_file) {
  test::TempDir root("gc-retired");
  const auto folder = root / "imported" / "sounds";
  for (const auto& id : retired_sound_ids()) write_text(folder / (id + ".wav"), "RIFF");
  write_text(folder / "mine.wav", "RIFF");
  // Four cases: rimshot is retired and points at its own file, so it goes; crowd-pop plays
  // my-crowd.wav instead, so it stays; mine is the user's own; s1 is the user's entry but plays a
  // retired file, which must therefore survive.
  ASSERT_TRUE(model::set_sounds(root.path(), {
      clip("rimshot", "/imported/sounds/rimshot.wav"),
      clip("crowd-pop", "/imported/sounds/my-crowd.wav"),
      clip("mine", "/imported/sounds/mine.wav"),
      clip("s1", "/imported/sounds/ui-pop.wav"),
  }));
  auto removed = clean_retired_sounds(root.path());
  ASSERT_TRUE(removed) << removed.error().message;
  // Counts list entries, not files: arena-horn.wav is deleted too, though no entry named it.
  EXPECT_EQ(*removed, 1u);
  const auto left = model::get_sounds(root.path());
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].id, "crowd-pop");
  EXPECT_FALSE(std::filesystem::exists(folder / "rimshot.wav"));
  EXPECT_FALSE(std::filesystem::exists(folder / "arena-horn.wav"));
  EXPECT_TRUE(std::filesystem::exists(folder / "ui-pop.wav")) << "still played by s1";
  EXPECT_TRUE(std::filesystem::exists(folder / "mine.wav"));
  auto again = clean_retired_sounds(root.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

TEST(Soundboard, clean_up_of_an_unreadable_list_fails_and_deletes_nothing) {
  test::TempDir root("gc-retired-bad");
  write_text(model::sounds_path(root.path()), R"([{"id":"rimshot","name":"r"}])");
  write_text(root / "imported" / "sounds" / "rimshot.wav", "RIFF");
  // The ordinary read turns an unreadable list into an empty one. Clean-up must tell the two
  // apart, because an empty list would suggest that no entry still plays a retired file.
  EXPECT_TRUE(model::get_sounds(root.path()).empty());
  auto r = clean_retired_sounds(root.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("parse sounds.json: ", 0), 0u) << r.error().message;
  EXPECT_TRUE(std::filesystem::exists(root / "imported" / "sounds" / "rimshot.wav"));
}

TEST(Soundboard, clean_up_without_a_list_still_deletes_the_retired_files) {
  test::TempDir root("gc-retired-nolist");
  write_text(root / "imported" / "sounds" / "fast-whoosh.wav", "RIFF");
  auto r = clean_retired_sounds(root.path());
  ASSERT_TRUE(r);
  // A missing list, unlike an unreadable one, is no error. There are no entries to remove, the
  // file still goes, and no sounds.json is created.
  EXPECT_EQ(*r, 0u);
  EXPECT_FALSE(std::filesystem::exists(root / "imported" / "sounds" / "fast-whoosh.wav"));
  EXPECT_FALSE(std::filesystem::exists(model::sounds_path(root.path())));
}

}  // namespace
}  // namespace gc::alerts
