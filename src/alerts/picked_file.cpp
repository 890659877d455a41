#include "alerts/picked_file.hpp"

#include <system_error>

#include "alerts/asset_types.hpp"
#include "alerts/file_dialogs.hpp"
#include "base/unicode.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

std::optional<std::string> pick_and_copy(FileDialogs& dialogs, const std::string& title, const FileFilter& filter,
                                         const fs::path& folder) {
  auto picked = dialogs.open(title, filter);
  if (!picked || !*picked) return std::nullopt;
  const fs::path source = **picked;
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string name = source.filename().string();
  if (name.empty() || !unicode::is_valid_utf8(name)) return std::nullopt;
  // The filter is only the dialog's suggestion; the hub serves this folder, so nothing but media lands in it.
  if (!is_media_or_font_name(name)) return std::nullopt;
  fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::nullopt;
  return name;
}

}  // namespace gc::alerts
