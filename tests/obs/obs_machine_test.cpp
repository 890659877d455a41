// OBS on this machine: its INI files and stream delay, where it is installed, whether it runs, starting it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "common/temp_dir.hpp"
#include "obs/obs_program.hpp"
#include "obs/obs_settings_files.hpp"

namespace gc::obs {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders so that callers can name nested paths. Binary mode keeps \r\n and the
// byte order mark as written, and the temporary stream closes at the end of the statement, so the
// text is on disk before the next read.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The map is captured by value, so the lookup stays valid after the argument is gone. An unset
// name gives nullopt, which differs from one set to an empty string.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ReadIniValue, sections_keys_and_values_as_obs_writes_them) {
  test::TempDir dir("gc-obs-ini");
  fs::path ini = dir.path() / "global.ini";
  // Several traps in one file: a byte order mark, a key before the first section, a section name
  // with inner spaces, a commented key, and a [Basic] section that appears twice in different
  // letter case.
  write(ini,
        "\xEF\xBB\xBFtop=1\r\n[General]\r\nProfileDir=Wrong\r\n  [ basic ]\r\nProfileDir=Spaced\r\n[bAsIc]\r\n"
        "# ProfileDir=Commented\r\n  profiledir  =   Streaming Profile  \r\nempty=\r\n[Other]\r\nkey=x\r\n[Basic]\r\n"
        "late=second place\r\n");
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  };
  // Section and key names match in any letter case, and spaces around keys and values are dropped.
  // Spaces inside the brackets count, so " basic " is a section of its own. A repeated section is
  // searched as well, which is how "late" is found. An empty value is "" and not nullopt.
  const Case cases[] = {
      {"Basic", "ProfileDir", "Streaming Profile"},
      {"basic", "EMPTY", ""},
      {"Basic", "late", "second place"},
      {"Basic", "key", std::nullopt},
      {" basic ", "ProfileDir", "Spaced"},
      {"General", "top", std::nullopt},
      {"Missing", "ProfileDir", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ini_value(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(read_ini_value(dir.path() / "absent.ini", "Basic", "ProfileDir"), std::nullopt);
}

TEST(StreamDelay, reads_the_named_or_only_profile) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // relative to the settings folder
    ObsStreamDelay expected;
  };
  // The expected values are the profile, whether its basic.ini was found, whether the delay is on,
  // and the seconds. "+30" reads as 30, while -5 and 4294967296, one more than 32 unsigned bits
  // hold, give 0. Two profiles with none named give no profile at all, as either could be the
  // wrong one.
  const std::vector<Case> cases = {
      {"named profile, capital True, plus sign",
       {{"global.ini", "[Basic]\nProfileDir=Main\n"},
        {"basic/profiles/Main/basic.ini", "[Output]\nDelayEnable=True\nDelaySec=+30\n"},
        {"basic/profiles/Other/basic.ini", "[Output]\nDelayEnable=1\nDelaySec=5\n"}},
       {"Main", true, true, 30}},
      {"only profile, no global.ini",
       {{"basic/profiles/Solo/basic.ini", "[Output]\nDelayEnable=1\nDelaySec=12\n"}},
       {"Solo", true, true, 12}},
      {"negative and lettered seconds",
       {{"global.ini", "[Basic]\nProfileDir=A\n"}, {"basic/profiles/A/basic.ini", "[Output]\nDelayEnable=0\nDelaySec=-5\n"}},
       {"A", true, false, 0}},
      {"seconds overflow",
       {{"global.ini", "[Basic]\nProfileDir=A\n"}, {"basic/profiles/A/basic.ini", "[Output]\nDelaySec=4294967296\n"}},
       {"A", true, false, 0}},
      {"two profiles and none named",
       {{"basic/profiles/A/basic.ini", ""}, {"basic/profiles/B/basic.ini", ""}},
       {std::nullopt, false, false, 0}},
      {"profile without basic.ini",
       {{"global.ini", "[Basic]\nProfileDir=Empty\n"}, {"basic/profiles/Empty/notes.txt", ""}},
       {"Empty", false, false, 0}},
  };
  for (const auto& c : cases) {
    // A fresh folder for each row, since a profile left from the row before would upset the cases
    // that depend on there being only one.
    test::TempDir dir("gc-obs-delay");
    for (const auto& [rel, text] : c.files) write(dir.path() / rel, text);
    EXPECT_EQ(read_obs_stream_delay_from(dir.path()), c.expected) << c.name;
  }
  EXPECT_EQ(read_obs_stream_delay_from(std::nullopt), ObsStreamDelay{});
}

TEST(StreamDelay, finds_the_settings_folder_of_a_native_or_a_flatpak_obs) {
  test::TempDir home("gc-obs-home");
  // HOME alone is not enough: the settings folder has to exist.
  EXPECT_EQ(obs_settings_dir(env_of({{"HOME", home.path().string()}})), std::nullopt);
  // The folders are created from the lowest rank to the highest, and the earlier ones stay. Each
  // new one therefore has to win over those before it: flatpak, then native, then XDG_CONFIG_HOME.
  fs::path flatpak = home.path() / ".var/app/com.obsproject.Studio/config/obs-studio";
  fs::create_directories(flatpak);
  EXPECT_EQ(obs_settings_dir(env_of({{"HOME", home.path().string()}})), flatpak);
  fs::path native = home.path() / ".config/obs-studio";
  fs::create_directories(native);
  EXPECT_EQ(obs_settings_dir(env_of({{"HOME", home.path().string()}})), native);
  fs::path xdg = home.path() / "xdg/obs-studio";
  fs::create_directories(xdg);
  EXPECT_EQ(obs_settings_dir(env_of({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", (home.path() / "xdg").string()}})),
            xdg);

  // This lookup does not set XDG_CONFIG_HOME, so the native folder is read although the xdg one
  // exists. Without a global.ini, Live is taken as the only profile.
  write(native / "basic/profiles/Live/basic.ini", "[Output]\nDelayEnable=true\nDelaySec=7\n");
  auto delay = read_obs_stream_delay(env_of({{"HOME", home.path().string()}}));
  EXPECT_EQ(delay, (ObsStreamDelay{"Live", true, true, 7}));
}

TEST(FindObs, first_existing_place_in_order) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under the temp folder; "root/" is the system root, "home/" HOME, "bin/" PATH
    std::optional<std::string> expected;
  };
  // The fixed places are tried before PATH, and /usr/bin before /usr/local/bin. In the last row a
  // folder stands where the program should be, and the search has to go on to bin2.
  const std::vector<Case> cases = {
      {"nothing installed", {}, std::nullopt},
      {"distribution package wins", {"root/usr/bin/obs", "root/usr/local/bin/obs"}, "root/usr/bin/obs"},
      {"system flatpak", {"root/var/lib/flatpak/exports/bin/com.obsproject.Studio"},
       "root/var/lib/flatpak/exports/bin/com.obsproject.Studio"},
      {"user flatpak", {"home/.local/share/flatpak/exports/bin/com.obsproject.Studio"},
       "home/.local/share/flatpak/exports/bin/com.obsproject.Studio"},
      {"only on PATH, second entry", {"bin2/obs"}, "bin2/obs"},
      {"a folder named obs is not a program", {"root/usr/bin/obs/", "bin2/obs"}, "bin2/obs"},
  };
  for (const auto& c : cases) {
    test::TempDir dir("gc-obs-find");
    for (const auto& f : c.files) {
      // A trailing slash in the table asks for a folder instead of a file.
      if (f.ends_with('/')) {
        fs::create_directories(dir.path() / f);
      } else {
        // The file gets no execute permission and still has to be found; launch_obs is what
        // refuses such a file.
        write(dir.path() / f, "#!/bin/sh\n");
      }
    }
    // bin1 is not created and "relative" is not an absolute path. Neither may end the search
    // before bin2.
    ProgramPlaces places{env_of({{"HOME", (dir.path() / "home").string()},
                                 {"PATH", (dir.path() / "bin1").string() + ":relative:" + (dir.path() / "bin2").string()}}),
                         dir.path() / "root", dir.path() / "proc"};
    auto found = find_obs_executable(places);
    if (c.expected) {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(*found, dir.path() / *c.expected) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name;
    }
  }
}

TEST(ObsProcess, a_process_named_obs_in_any_letter_case_counts) {
  // None of the first three entries may count: systemd has another name, self is not a process
  // number, and obs-ffmpeg-mux only begins with obs.
  test::TempDir proc("gc-obs-proc");
  write(proc.path() / "1/comm", "systemd\n");
  write(proc.path() / "self/comm", "obs\n");
  write(proc.path() / "42/comm", "obs-ffmpeg-mux\n");
  ProgramPlaces places{env_of({}), "/", proc.path()};
  EXPECT_FALSE(is_obs_process_running("obs", places));
  // The name matches in any letter case, and the line end that comm files carry is not part of it.
  write(proc.path() / "77/comm", "OBS\n");
  EXPECT_TRUE(is_obs_process_running("obs", places));
  // A process folder that does not exist means not running, not an error.
  EXPECT_FALSE(is_obs_process_running("obs", {env_of({}), "/", proc.path() / "absent"}));
}

TEST(LaunchObs, refusals) {
  test::TempDir dir("gc-obs-launch");
  // Neither HOME nor an existing PATH folder is given, so the search ends without a result as long
  // as usr/bin/obs is absent below the temporary root.
  ProgramPlaces nowhere{env_of({{"PATH", (dir.path() / "bin").string()}}), dir.path(), dir.path() / "proc"};
  auto none = launch_obs(nowhere);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "OBS Studio was not found in the normal install locations. Open OBS manually, then connect it below.");

  write(dir.path() / "usr/bin/obs", "not a program");
  // Without the execute permission the same places now lead to a file, so the refusal comes from
  // the launch step and names the path.
  fs::permissions(dir.path() / "usr/bin/obs", fs::perms::owner_read | fs::perms::owner_write);
  auto not_exec = launch_obs(nowhere);
  ASSERT_FALSE(not_exec);
  EXPECT_EQ(not_exec.error().message,
            "could not open OBS at " + (dir.path() / "usr/bin/obs").string() + ": the file is not executable");
}

TEST(LaunchObs, starts_the_program_in_its_folder_detached) {
  test::TempDir dir("gc-obs-launch");
  fs::path program = dir.path() / "usr/bin/obs";
  // The script writes its working folder to a file named after itself with .cwd added, which lets
  // the test see where it was started.
  write(program, "#!/bin/sh\npwd > \"$0.cwd\"\n");
  fs::permissions(program, fs::perms::owner_all);
  ProgramPlaces places{env_of({}), dir.path(), dir.path() / "proc"};
  auto started = launch_obs(places);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(*started, program);
  // The program runs on its own; wait (bounded) for the mark it leaves.
  fs::path mark = program.string() + ".cwd";
  // 200 rounds of 25 ms give the program up to 5 seconds.
  for (int i = 0; i < 200 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::ifstream in(mark);
  std::string cwd;
  std::getline(in, cwd);
  // The working folder has to be the program's own, not the one the test runs in.
  EXPECT_EQ(fs::path(cwd), program.parent_path());
}

}  // namespace
}  // namespace gc::obs
