// The game packs' manifests (imported/loading/manifest.json and the pixelcatapult skins and backgrounds), as a
// scan finds them before it writes them anew: whatever was there, the new manifest lists the folder's pictures,
// and a manifest that did not read is kept aside with its bytes as they were.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "fuzz_files.hpp"
#include "games/game_packs.hpp"

namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The manifest lists exactly `images`; every kept-aside copy holds `was`.
void check(const fs::path& folder, const std::vector<std::string>& images, std::string_view was) {
  auto doc = gc::json::json_from_text(bytes_of(folder / "manifest.json"));
  if (!doc || !doc->is_object() || (*doc)["images"] != gc::json::Value(images)) __builtin_trap();
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("manifest.json.corrupt-") && bytes_of(entry.path()) != was)
      __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view was(reinterpret_cast<const char*>(data), size);
  const fs::path root = gc::fuzz::fuzz_data_root();
  gc::fuzz::clear_folder("imported");
  for (const char* name : {"imported/loading/b.jpg", "imported/loading/a.png", "imported/loading/notes.txt",
                           "imported/pixelcatapult/skins/hero.webp", "imported/pixelcatapult/backgrounds/sky.png"})
    gc::fuzz::put_file(name, "x");
  for (const char* folder : {"imported/loading", "imported/pixelcatapult/skins", "imported/pixelcatapult/backgrounds"})
    gc::fuzz::put_file(fs::path(folder) / "manifest.json", was);

  const gc::json::Value loading = gc::games::loading_scan(root);
  if (loading["count"] != 2) __builtin_trap();
  check(root / "imported" / "loading", {"loading/a.png", "loading/b.jpg"}, was);
  (void)gc::games::pixelcatapult_scan(root);
  check(root / "imported" / "pixelcatapult" / "skins", {"pixelcatapult/skins/hero.webp"}, was);
  check(root / "imported" / "pixelcatapult" / "backgrounds", {"pixelcatapult/backgrounds/sky.png"}, was);
  return 0;
}
