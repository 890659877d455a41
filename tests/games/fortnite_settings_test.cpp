// Reading GameUserSettings.ini: the key rule, the value forms, and where the file is looked for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "games/fortnite_settings.hpp"

namespace gc::games {
namespace {

using json::Value;

// The 0 expected first comes from the indented line, whose surrounding blanks and carriage return
// are not part of the value. The later FullscreenMode=2 does not replace it.
TEST(FortniteSettings, key_lines) {
  const std::string text =
      "[/Script/FortniteGame.FortGameUserSettings]\r\n"
      "LastConfirmedFullscreenMode=2\r\n"
      "FullscreenMode = 1\r\n"
      "   FullscreenMode=0  \r\n"
      "[Other]\r\n"
      "FullscreenMode=2\r\n"
      "ResolutionSizeX=1920";
  EXPECT_EQ(read_ini_key(text, "FullscreenMode"), "0");  // the space before "=" and the look-alike do not match
  // The last line has no line break and is still read.
  EXPECT_EQ(read_ini_key(text, "ResolutionSizeX"), "1920");
  EXPECT_EQ(read_ini_key(text, "LastConfirmedFullscreenMode"), "2");
  EXPECT_FALSE(read_ini_key(text, "ResolutionSizeY"));
  // Key names are case-sensitive.
  EXPECT_FALSE(read_ini_key(text, "fullscreenmode"));
}

TEST(FortniteSettings, value_forms) {
  struct Case {
    const char* line;
    const char* key;
    // Null stands for a key that is absent or whose value cannot be read. That differs from
    // "Unknown", which is a valid integer without a mode name.
    Value want;
  };
  // The mode must be a whole integer in range: 3 parses and gives "Unknown", while 1.0, an empty
  // value and 99999999999 give null. The frame cap is text cut at the dot, so 144.000000 gives
  // "144" and .5 gives "". A switch is on only for "true" in any case, so 1 reads as off.
  const std::vector<Case> cases = {
      {"FullscreenMode=0", "fullscreen", "Fullscreen"},
      {"FullscreenMode=1", "fullscreen", "Windowed Fullscreen"},
      {"FullscreenMode=+2", "fullscreen", "Windowed"},
      {"FullscreenMode=3", "fullscreen", "Unknown"},
      {"FullscreenMode=-1", "fullscreen", "Unknown"},
      {"FullscreenMode=1.0", "fullscreen", nullptr},
      {"FullscreenMode=", "fullscreen", nullptr},
      {"FullscreenMode=99999999999", "fullscreen", nullptr},
      {"FrameRateLimit=144.000000", "fpsCap", "144"},
      {"FrameRateLimit=0.000000", "fpsCap", "0"},
      {"FrameRateLimit=.5", "fpsCap", ""},
      {"FrameRateLimit=240", "fpsCap", "240"},
      {"bUseVSync=True", "vsync", true},
      {"bUseVSync=TRUE", "vsync", true},
      {"bUseVSync=true", "vsync", true},
      {"bUseVSync=1", "vsync", false},
      {"bUseVSync=False", "vsync", false},
      {"bMotionBlur=true", "motionBlur", true},
      {"bShowGrass=false", "showGrass", false},
      {"ResolutionSizeY=1080", "resY", "1080"},
      {"", "vsync", nullptr},
      {"", "fpsCap", nullptr},
      {"", "resX", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Value got = fortnite_graphics_from_ini(std::string(c.line) + "\r\n");
    EXPECT_EQ(got[c.key], c.want);
    // "found" says that there was text to read, not that it held the key, so it is true even for
    // the rows with an empty line.
    EXPECT_EQ(got["found"], true);
  }
  // Every key is written even when nothing was read, as null and not left out.
  EXPECT_EQ(json::write_json_compact(fortnite_graphics_from_ini("")),
            R"({"found":true,"fpsCap":null,"fullscreen":null,"motionBlur":null,"resX":null,"resY":null,"showGrass":null,"vsync":null})");
}

TEST(FortniteSettings, the_file_is_found_by_the_setting_or_in_local_app_data) {
  test::TempDir root("gc-fortnite");
  test::TempDir local("gc-localappdata");
  ::setenv("LOCALAPPDATA", local.path().c_str(), 1);
  // The three escaped bytes are a long dash in UTF-8.
  const std::string missing = "Fortnite config not found \xE2\x80\x94 launch Fortnite once so it writes its settings";
  // Neither the setting nor the file under LOCALAPPDATA exists yet.
  EXPECT_EQ(read_fortnite_graphics(root.path()).error().message, missing);
  test::put(local / "FortniteGame/Saved/Config/WindowsClient/GameUserSettings.ini", "FrameRateLimit=60.000000\n");
  EXPECT_EQ((*read_fortnite_graphics(root.path()))["fpsCap"], "60");
  // A file saved as UTF-16 is not one the reader knows.
  test::put(local / "FortniteGame/Saved/Config/WindowsClient/GameUserSettings.ini", std::string("\xFF\xFE" "F\0=\0", 6));
  // The file exists this time, but the answer is the same as for no file at all.
  EXPECT_EQ(read_fortnite_graphics(root.path()).error().message, missing);
  // The setting names a file elsewhere (a Proton prefix, say).
  test::put(root / "elsewhere.ini", "ResolutionSizeX=2560\n");
  // The file under LOCALAPPDATA is still the UTF-16 one, so the 2560 below can only come from the
  // file the setting names.
  test::put(root / "imported" / "fortnite.json", json::write_json_compact(Value{{"gameUserSettings", (root / "elsewhere.ini").string()}}));
  EXPECT_EQ((*read_fortnite_graphics(root.path()))["resX"], "2560");
  ::unsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace gc::games
