/*
 * Seeds picture and audio folders from a shipped pack and writes manifests of the pictures in
 * them. A pixelcatapult scan first creates the folders, then copies what is absent, removes one
 * retired skin and only then lists the folders, so the manifests show the final state. The loading
 * scan only lists and writes. File system errors land in error codes that at most end a listing or
 * skip an entry, so callers get counts or names and no error.
 */
#include "games/game_packs.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/ascii_case.hpp"
#include "base/settings_shape.hpp"
#include "base/settings_store.hpp"
#include "base/unicode.hpp"
#include "model/settings_file.hpp"

namespace gc::games {
namespace fs = std::filesystem;
namespace {

// Deleted from the streamer's skins folder on each install, even when the pack has just supplied
// it.
constexpr const char* kRetiredSkin = "optimization3.0.png";

fs::path pixelcatapult_dir(const fs::path& root) { return model::imported_dir(root) / "pixelcatapult"; }
fs::path pack_dir(const fs::path& root) { return root / "overlay" / "pixelcatapult-pack"; }

// Regular files with valid UTF-8 names that `keep` accepts, in listing order.
template <class Keep>
std::vector<std::string> list_files(const fs::path& folder, Keep keep) {
  std::vector<std::string> names;
  std::error_code ec;
  // An unreadable folder sets ec and the loop never starts; an error while advancing ends it with
  // the names found so far. The type check has its own code so that one bad entry is skipped
  // without ending the listing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!fs::is_regular_file(it->path(), type_ec)) continue;
    std::string name = it->path().filename().string();
    if (!unicode::is_valid_utf8(name) || !keep(name)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// Copies `name` from one folder to the other unless something of that name is there already.
void copy_if_absent(const fs::path& from, const fs::path& to, const std::string& name) {
  std::error_code ec;
  // Looks at the link itself, so a dangling link also counts as present and is left alone. If a
  // file appears between this check and the copy, copy_options::none still refuses to overwrite
  // it.
  if (fs::exists(fs::symlink_status(to / name, ec))) return;
  fs::copy_file(from / name, to / name, fs::copy_options::none, ec);
}

// Sorting makes the manifest independent of the directory's listing order. manifest.json lies in
// the folder it describes but is no picture, so it does not list itself. The entries are answered
// even when the write fails.
std::vector<std::string> write_manifest(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::vector<std::string> names = list_image_files(folder);
  std::sort(names.begin(), names.end());
  std::vector<std::string> entries;
  entries.reserve(names.size());
  for (const auto& n : names) entries.push_back(prefix + n);
  (void)write_settings_atomic(folder / "manifest.json", json::write_json_pretty(json::Value{{"images", entries}}),
                              object_shape({{"images", JsonKind::text_list, true}}));
  return entries;
}

}  // namespace

bool is_image_file(std::string_view name) {
  // Only the last dot counts: "a.b.PNG" is a picture, while "photo." has an empty ending and is
  // not. A dot at position 0 marks a hidden name, not an ending.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  static constexpr std::array<std::string_view, 7> kKinds = {"png", "jpg", "jpeg", "gif", "bmp", "webp", "avif"};
  const std::string ext = ascii_lower(name.substr(dot + 1));
  return std::find(kKinds.begin(), kKinds.end(), ext) != kKinds.end();
}

std::vector<std::string> list_image_files(const fs::path& folder) {
  return list_files(folder, [](const std::string& n) { return is_image_file(n); });
}

std::vector<std::string> write_loading_manifest(const fs::path& data_root) {
  return write_manifest(model::imported_dir(data_root) / "loading", "loading/");
}

std::size_t write_pixelcatapult_manifest(const fs::path& data_root, std::string_view kind) {
  const std::string k(kind);
  return write_manifest(pixelcatapult_dir(data_root) / k, "pixelcatapult/" + k + "/").size();
}

void copy_pack_audio(const fs::path& source, const fs::path& target) {
  for (const auto& name : list_files(source, [](const std::string& n) { return ascii_lower(n) != "readme.txt"; }))
    copy_if_absent(source, target, name);
}

std::pair<std::size_t, std::size_t> install_pixelcatapult_pack(const fs::path& data_root) {
  const fs::path dir = pixelcatapult_dir(data_root);
  const fs::path pack = pack_dir(data_root);
  std::error_code ec;
  // The folders must exist before the copies, because copy_file does not create parent folders.
  for (const char* kind : {"skins", "backgrounds", "music", "sfx"}) fs::create_directories(dir / kind, ec);
  for (const auto& name : list_image_files(pack / "skins")) copy_if_absent(pack / "skins", dir / "skins", name);
  copy_pack_audio(pack / "music", dir / "music");
  copy_pack_audio(pack / "sfx", dir / "sfx");
  // Not a picture, so the skins loop above passes it by and it needs its own copy. An edited copy
  // in the target stays as it is.
  if (fs::is_regular_file(pack / "skins" / "abilities.json", ec)) copy_if_absent(pack / "skins", dir / "skins", "abilities.json");
  // Must stay after the skins copy, which could bring the file back, and before the manifest,
  // which would otherwise list it.
  fs::remove(dir / "skins" / kRetiredSkin, ec);
  const std::size_t skins = write_pixelcatapult_manifest(data_root, "skins");
  const std::size_t backgrounds = write_pixelcatapult_manifest(data_root, "backgrounds");
  return {skins, backgrounds};
}

json::Value loading_scan(const fs::path& data_root) {
  const auto entries = write_loading_manifest(data_root);
  return json::Value{{"count", entries.size()}, {"images", entries}};
}

// Scanning also seeds, so a pack skin the streamer deleted returns on the next scan, except the
// retired one.
json::Value pixelcatapult_scan(const fs::path& data_root) {
  const auto [skins, backgrounds] = install_pixelcatapult_pack(data_root);
  return json::Value{{"backgrounds", backgrounds}, {"skins", skins}};
}

fs::path pixelcatapult_folder(const fs::path& data_root, std::string_view which) {
  const std::string_view kind = (which == "sfx" || which == "music" || which == "backgrounds") ? which : "skins";
  const fs::path folder = pixelcatapult_dir(data_root) / std::string(kind);
  std::error_code ec;
  // A failed create is not reported; the path is answered all the same.
  fs::create_directories(folder, ec);
  return folder;
}

}  // namespace gc::games
