/*
 * Keeps the profile list in one JSON file and supplies the colour and id for a new entry. Loading
 * falls back to an empty list and notes only a file that was read but did not decode. Saving
 * replaces the whole list, so a caller changes a loaded copy and passes all of it back.
 */
#include "model/profiles.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

fs::path profiles_path(const fs::path& data_root) { return data_root / "profiles.json"; }

Profiles list_profiles(const fs::path& data_root) {
  auto text = read_file(profiles_path(data_root));
  if (!text) return {};
  auto profiles = profiles_from_text(*text);
  if (!profiles) {
    note_unreadable_settings(profiles_path(data_root), profiles.error().message);
    return {};
  }
  return std::move(*profiles);
}

Result<void> save_profiles(const fs::path& data_root, const Profiles& profiles, const Clock& clock) {
  auto saved = save_settings_file(
      profiles_path(data_root), write_profiles_pretty(profiles),
      [](std::string_view text) { return profiles_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write profiles.json: " + saved.error().message);
  return {};
}

std::string profile_color_for(std::size_t position) {
  static constexpr std::array<std::string_view, 5> colors = {
      "linear-gradient(135deg,#8b5cf6,#22d3a0)", "linear-gradient(135deg,#f0556b,#f5b945)",
      "linear-gradient(135deg,#3b82f6,#22d3a0)", "linear-gradient(135deg,#ec4899,#8b5cf6)",
      "linear-gradient(135deg,#10b981,#3b82f6)"};
  // Wraps around: position 5 gives 5 % 5 = 0, the first gradient again.
  return std::string(colors[position % colors.size()]);
}

std::string new_profile_id(const Profiles& profiles, const fs::path& data_root, std::int64_t unix_ns) {
  const fs::path folder = data_root / "profiles";
  auto taken = [&](const std::string& id) {
    if (std::any_of(profiles.profiles.begin(), profiles.profiles.end(),
                    [&](const Profile& p) { return p.id == id; })) {
      return true;
    }
    // symlink_status does not follow links, so a link whose target is gone still counts as taken.
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / id, ec));
  };
  // With p100 and p101 taken, 100 becomes p102. The id is not reserved: it stays free until the
  // caller lists it or creates its folder.
  std::uint64_t n = unix_ns > 0 ? static_cast<std::uint64_t>(unix_ns) : 0;
  std::string id = "p" + std::to_string(n);
  while (taken(id)) id = "p" + std::to_string(++n);
  return id;
}

}  // namespace gc::model
