#pragma once
// The picture folders the loading and pixelcatapult overlay pages show, with a manifest.json beside each (pages in
// OBS cannot list a folder), and the pixelcatapult folders seeded from the pack that ships in
// overlay/pixelcatapult-pack without ever overwriting a file the streamer put or edited there.
//
//   imported/loading                   the streamer's pictures        manifest "loading/<name>"
//   imported/pixelcatapult/skins       seeded skins, abilities.json   manifest "pixelcatapult/skins/<name>"
//   imported/pixelcatapult/backgrounds the streamer's only            manifest "pixelcatapult/backgrounds/<name>"
//   imported/pixelcatapult/music, sfx  seeded audio
// Nothing here fails: unreadable folders count as empty, failed copies and writes are skipped.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace gc::games {

// png, jpg, jpeg, gif, bmp, webp or avif after the last "." in any letter case; ".png" and ".." have none.
[[nodiscard]] bool is_image_file(std::string_view name);
// Regular files (links followed) with valid UTF-8 names that are pictures, in listing order.
[[nodiscard]] std::vector<std::string> list_image_files(const std::filesystem::path& folder);

// Answer the sorted manifest entries / their number.
std::vector<std::string> write_loading_manifest(const std::filesystem::path& data_root);
std::size_t write_pixelcatapult_manifest(const std::filesystem::path& data_root, std::string_view kind);

// Seeds and rescans; answers (skins, backgrounds).
std::pair<std::size_t, std::size_t> install_pixelcatapult_pack(const std::filesystem::path& data_root);
// Every file but readme.txt (any case), copied only where nothing of that name exists yet.
void copy_pack_audio(const std::filesystem::path& source, const std::filesystem::path& target);

// Command bodies: {"count","images"}; {"backgrounds","skins"}.
[[nodiscard]] json::Value loading_scan(const std::filesystem::path& data_root);
[[nodiscard]] json::Value pixelcatapult_scan(const std::filesystem::path& data_root);

// imported/pixelcatapult/<which> for "sfx", "music" or "backgrounds" exactly; anything else is the skins folder
// (so no name a page sends can point outside). Created when missing.
[[nodiscard]] std::filesystem::path pixelcatapult_folder(const std::filesystem::path& data_root, std::string_view which);

}  // namespace gc::games
