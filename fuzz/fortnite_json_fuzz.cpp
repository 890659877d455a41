// imported/fortnite.json, where the streamer names Fortnite's settings file, and the graphics read from the file it
// leads to. The input's NUL-separated pieces are fortnite.json and the settings file found where the game keeps it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/json.hpp"
#include "fuzz_files.hpp"
#include "fuzz_input.hpp"
#include "games/fortnite_settings.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& game_settings() {
  static const fs::path path = [] {
    const fs::path local = gc::fuzz::fuzz_scratch() / "local";
    setenv("LOCALAPPDATA", local.c_str(), 1);
    return local / "FortniteGame" / "Saved" / "Config" / "WindowsClient" / "GameUserSettings.ini";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = gc::fuzz::input_parts(input, 2);
  const fs::path& fallback = game_settings();
  gc::fuzz::put_file("../local/FortniteGame/Saved/Config/WindowsClient/GameUserSettings.ini", parts[1]);
  gc::fuzz::put_file("imported/fortnite.json", parts[0]);
  const auto root = gc::fuzz::fuzz_data_root();
  const auto path = gc::games::fortnite_settings_path(root);
  if (!path) __builtin_trap();
  // The file named, when fortnite.json names one; else where the game keeps it.
  std::string named;
  if (auto doc = gc::json::json_from_text(parts[0]); doc && doc->is_object())
    if (auto it = doc->find("gameUserSettings"); it != doc->end() && it->is_string()) named = it->get<std::string>();
  if (*path != (named.empty() ? fallback : fs::path(named))) __builtin_trap();
  // Only files: a device the input names would be read for ever.
  std::error_code ec;
  const auto status = fs::status(*path, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) return 0;
  if (auto graphics = gc::games::read_fortnite_graphics(root); graphics && !graphics->is_object()) __builtin_trap();
  return 0;
}
