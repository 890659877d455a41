// The picture rule, the manifests, and seeding the pixelcatapult folders from the pack without overwriting what
// the streamer put there.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "games/game_packs.hpp"

namespace gc::games {
namespace {

namespace fs = std::filesystem;
using json::Value;

TEST(GamePacks, picture_rule) {
  // The part after the last dot decides, in any case: "shot.jpeg.txt" is text and
  // "archive.tar.gif" a picture. Something must stand before that dot, so ".png" fails while
  // "x..png" passes.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"Title.PNG", true},      {"a.jpg", true},      {"a.jpeg", true},  {"a.gif", true},   {"photo.BMP", true},
      {"a.webp", true},         {"a.AVIF", true},     {"shot.jpeg.txt", false}, {".png", false}, {"..", false},
      {"photo.tiff", false},    {"photo.svg", false}, {"png", false},    {"a.", false},     {"x..png", true},
      {"archive.tar.gif", true}};
  for (auto [name, picture] : cases) EXPECT_EQ(is_image_file(name), picture) << name;
}

TEST(GamePacks, loading_manifest_sorts_by_bytes_and_lists_only_picture_files) {
  test::TempDir root("gc-loading");
  // The folder does not exist before this call. An empty scan is a normal answer, and the scan
  // makes the folder, as checked below.
  EXPECT_EQ(loading_scan(root.path()), (Value{{"count", 0}, {"images", Value::array()}}));
  const auto folder = root / "imported" / "loading";
  EXPECT_TRUE(fs::is_directory(folder));
  // Of these eight files four are pictures; the manifest itself must not be listed, nor a backup
  // whose name merely contains ".gif".
  for (const char* f : {"b.PNG", "A.jpg", "a.gif", "notes.txt", ".png", "c.bmp", "manifest.json", "a.gif.bak"})
    test::put(folder / f, "x");
  // A folder with a picture's name is not a picture file and must not be counted.
  fs::create_directories(folder / "x.png");
  // Capitals sort before small letters by byte value, so "A.jpg" comes before "a.gif". The
  // extension's case plays no part in the order.
  const Value images = {"loading/A.jpg", "loading/a.gif", "loading/b.PNG", "loading/c.bmp"};
  EXPECT_EQ(loading_scan(root.path()), (Value{{"count", 4}, {"images", images}}));
  // The manifest on disk holds only the list; the count is part of the returned value alone.
  EXPECT_EQ(test::slurp(folder / "manifest.json"),
            "{\n  \"images\": [\n    \"loading/A.jpg\",\n    \"loading/a.gif\",\n    \"loading/b.PNG\",\n"
            "    \"loading/c.bmp\"\n  ]\n}");
  // The previous manifest is kept as the backup of the settings store.
  EXPECT_TRUE(fs::exists(folder / "manifest.bak"));
}

// Each test gets a fresh root with a filled pack and no seeded folders; a test seeds by calling
// pixelcatapult_scan itself.
class PixelcatapultPack : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file's content names its own pack path, so a test can tell a seeded copy from one the
    // streamer wrote.
    for (const char* f : {"skins/knight.png", "skins/Wizard.gif", "skins/notes.txt", "music/song1.mp3",
                          "music/cover.png", "music/ReadMe.txt", "sfx/hit.wav", "sfx/README.TXT"})
      test::put(pack() / f, std::string("pack ") + f);
    test::put(pack() / "skins" / "abilities.json", R"({"knight":["dash"]})");
  }
  fs::path pack() const { return root_ / "overlay" / "pixelcatapult-pack"; }
  // A file has the same relative path in the pack and here, which lets one list of names serve for
  // both sides.
  fs::path mine(const char* relative) const { return root_ / "imported" / "pixelcatapult" / relative; }

  test::TempDir root_{"gc-pixelcatapult"};
};

TEST_F(PixelcatapultPack, seeds_the_pack_and_lists_skins_and_backgrounds) {
  // This picture is there before the first scan and must be listed beside whatever gets seeded.
  test::put(mine("backgrounds/sky.webp"), "mine");
  // The two skins are knight.png and Wizard.gif; abilities.json is copied too but is not a
  // picture, so it is not counted.
  EXPECT_EQ(pixelcatapult_scan(root_.path()), (Value{{"backgrounds", 1}, {"skins", 2}}));
  for (const char* f : {"skins/knight.png", "skins/Wizard.gif", "skins/abilities.json", "music/song1.mp3",
                        "music/cover.png", "sfx/hit.wav"})
    EXPECT_TRUE(fs::exists(mine(f))) << f;
  // Text notes stay behind in the pack, whatever the case of their extension.
  for (const char* f : {"skins/notes.txt", "music/ReadMe.txt", "sfx/README.TXT"}) EXPECT_FALSE(fs::exists(mine(f))) << f;
  // "W" sorts before "k" by byte value, and the paths start at the pixelcatapult folder.
  EXPECT_EQ(test::slurp(mine("skins/manifest.json")),
            "{\n  \"images\": [\n    \"pixelcatapult/skins/Wizard.gif\",\n    \"pixelcatapult/skins/knight.png\"\n  ]\n}");
  EXPECT_EQ(test::slurp(mine("backgrounds/manifest.json")),
            "{\n  \"images\": [\n    \"pixelcatapult/backgrounds/sky.webp\"\n  ]\n}");
  EXPECT_FALSE(fs::exists(mine("backgrounds/knight.png")));  // backgrounds are never seeded
}

TEST_F(PixelcatapultPack, an_edited_skin_stays_a_deleted_one_comes_back_a_retired_one_goes) {
  // The first scan does the seeding; the changes below are made to those copies, and the second
  // scan has to respect them.
  ASSERT_EQ(pixelcatapult_scan(root_.path())["skins"], 2);
  test::put(mine("skins/knight.png"), "edited by the streamer");
  test::put(mine("skins/abilities.json"), "{}");
  // A deleted file looks the same as one never seeded, so the next scan copies it again.
  fs::remove(mine("skins/Wizard.gif"));
  // This name is not in the pack; the scan removes it although other files the pack lacks are
  // kept.
  test::put(mine("skins/optimization3.0.png"), "old");
  // knight.png and the restored Wizard.gif make 2; a count of 3 would mean the retired skin was
  // still there when the folder was listed.
  EXPECT_EQ(pixelcatapult_scan(root_.path()), (Value{{"backgrounds", 0}, {"skins", 2}}));
  EXPECT_EQ(test::slurp(mine("skins/knight.png")), "edited by the streamer");
  EXPECT_EQ(test::slurp(mine("skins/abilities.json")), "{}");
  EXPECT_EQ(test::slurp(mine("skins/Wizard.gif")), "pack skins/Wizard.gif");
  EXPECT_FALSE(fs::exists(mine("skins/optimization3.0.png")));
  // The retired skin has to go before the manifest is written, or the list would name a file that
  // no longer exists.
  EXPECT_EQ(test::slurp(mine("skins/manifest.json")).find("optimization"), std::string::npos);
}

TEST(GamePacks, without_a_pack_the_folders_are_made_and_the_streamers_pictures_counted) {
  test::TempDir root("gc-nopack");
  test::put(root / "imported" / "pixelcatapult" / "skins" / "me.png", "x");
  // A missing pack is no error: there is nothing to copy, and the listing goes on as usual.
  EXPECT_EQ(pixelcatapult_scan(root.path()), (Value{{"backgrounds", 0}, {"skins", 1}}));
  for (const char* kind : {"skins", "backgrounds", "music", "sfx"})
    EXPECT_TRUE(fs::is_directory(root / "imported" / "pixelcatapult" / kind)) << kind;
}

TEST(GamePacks, folder_names_outside_the_four_mean_skins) {
  test::TempDir root("gc-folders");
  const auto base = root / "imported" / "pixelcatapult";
  // The names are matched exactly, so "SFX" falls back to skins. The fallback also keeps "../x"
  // and "/etc" from ever becoming part of a path.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"sfx", "sfx"},     {"music", "music"}, {"backgrounds", "backgrounds"}, {"skins", "skins"}, {"SFX", "skins"},
      {"Music", "skins"}, {"", "skins"},      {"../x", "skins"},              {"/etc", "skins"}};
  for (auto [which, folder] : cases) {
    EXPECT_EQ(pixelcatapult_folder(root.path(), which), base / folder) << which;
    EXPECT_TRUE(fs::is_directory(base / folder));
  }
  // "../x" joined to the base folder would have made this one.
  EXPECT_FALSE(fs::exists(root / "imported" / "x"));
}

}  // namespace
}  // namespace gc::games
