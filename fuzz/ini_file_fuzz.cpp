// OBS's settings files (global.ini naming the profile, the profile's basic.ini with the stream delay), read from a
// folder of this process, and Fortnite's GameUserSettings.ini. Pieces are separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "games/fortnite_settings.hpp"
#include "obs/obs_settings_files.hpp"

namespace {

// Built once, on the first call; later inputs reuse the same folder and overwrite the two files in
// it.
const std::filesystem::path& settings_folder() {
  static const std::filesystem::path folder = [] {
    std::string name = (std::filesystem::temp_directory_path() / "gc-fuzz-obs-XXXXXX").string();
    // mkdtemp writes the generated name over the X's in place, so name holds the real path
    // afterwards.
    if (!mkdtemp(name.data())) {
      std::perror("ini fuzz: mkdtemp");
      std::abort();
    }
    // Made up front because put only opens files and creates no folders.
    std::filesystem::create_directories(std::filesystem::path(name) / "basic" / "profiles" / "Untitled");
    return std::filesystem::path(name);
  }();
  return folder;
}

// Truncates, so no tail of a longer earlier input stays behind; the stream closes on return,
// before a reader opens the file.
void put(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Missing pieces come back empty: "a", NUL, "b" gives global.ini "a", basic.ini "b" and an empty
  // Fortnite text.
  const auto parts = gc::fuzz::input_parts(input, 3);
  const std::filesystem::path& base = settings_folder();
  put(base / "global.ini", parts[0]);
  put(base / "basic" / "profiles" / "Untitled" / "basic.ini", parts[1]);
  const auto delay = gc::obs::read_obs_stream_delay_from(base);
  // A delay that was not found has to read as off with zero seconds.
  if (!delay.found && (delay.enabled || delay.delay_sec != 0)) __builtin_trap();
  (void)gc::obs::read_ini_value(base / "global.ini", "OBSWebSocket", "ServerPort");
  (void)gc::games::read_ini_key(parts[2], "ResolutionSizeX");
  const auto graphics = gc::games::fortnite_graphics_from_ini(parts[2]);
  if (!graphics.is_object()) __builtin_trap();
  return 0;
}
