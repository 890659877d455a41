#include "app/data_root.hpp"

#include <cstdlib>
#include <system_error>

#include "app/panic.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "platform/process/this_process.hpp"

namespace gc::app {

namespace fs = std::filesystem;

namespace {

// Component-wise prefix test on the lexical forms ("/a/bc" does not start with "/a/b").
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  const fs::path p = path.lexically_normal();
  const fs::path q = prefix.lexically_normal();
  auto pi = p.begin();
  for (auto qi = q.begin(); qi != q.end(); ++qi, ++pi) {
    if (qi->empty()) continue;  // trailing separator of the prefix
    if (pi == p.end() || *pi != *qi) return false;
  }
  return true;
}

// The one layout of the packaged resources, whether they are a working tree (GC_ROOT, a development build's
// <build>/resources) or the folder beside an installed program: the scripts sit at the same place in each.
AppPaths packaged_paths(const fs::path& data_root, const fs::path& resources) {
  return AppPaths{data_root, resources / "tts" / "server.py", resources / "chat" / "tiktok_helper.py"};
}

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  return process::account_home_folder();
}

// The per-user data folder is named after the application identifier, as the shell names its own folders.
std::optional<fs::path> xdg_app_data_dir() {
  // Relative XDG values are to be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg) / GC_APP_IDENTIFIER;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / GC_APP_IDENTIFIER;
}

}  // namespace

bool is_valid_root(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "overlay" / "overlay.html", ec);
}

AppPathSources system_app_path_sources() {
  AppPathSources s;
  if (const char* root = std::getenv("GC_ROOT")) s.gc_root = std::string(root);
  s.executable = process::running_program_file();
#ifdef GC_BUILD_DIR
  s.build_dir = fs::path(GC_BUILD_DIR);
#endif
  s.app_data_dir = xdg_app_data_dir;
  s.resource_dir = [exe = s.executable]() -> std::optional<fs::path> {
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path() / "resources";
  };
  return s;
}

AppPaths resolve_app_paths(const AppPathSources& sources) {
  // 1. GC_ROOT, used as given (a relative value stays relative to the current folder).
  if (sources.gc_root && unicode::is_valid_utf8(*sources.gc_root)) {
    fs::path root(*sources.gc_root);
    if (is_valid_root(root)) return packaged_paths(root, root);
  }
  // 2. A development build run from its own build folder.
  if (sources.build_dir && sources.executable && !sources.build_dir->empty() &&
      starts_with_components(*sources.executable, *sources.build_dir)) {
    fs::path root = *sources.build_dir / "resources";
    if (is_valid_root(root)) return packaged_paths(root, root);
  }
  // 3. Installed: data in the per-user folder, packaged folders refreshed from beside the executable.
  std::optional<fs::path> data = sources.app_data_dir ? sources.app_data_dir() : std::nullopt;
  if (!data) fatal("could not resolve app-data dir");
  std::optional<fs::path> resources = sources.resource_dir ? sources.resource_dir() : std::nullopt;
  if (!resources) fatal("could not resolve resource dir");
  (void)copy_dir_recursive(*resources / "overlay", *data / "overlay");
  (void)copy_dir_recursive(*resources / "streamdeck", *data / "streamdeck");
  return packaged_paths(*data, *resources);
}

void ensure_data_dirs(const fs::path& data_root, const fs::path& voices_dir) {
  std::error_code ec;
  fs::create_directories(data_root / "imported" / "media", ec);
  fs::create_directories(voices_dir, ec);
}

Result<void> copy_dir_recursive(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  if (!fs::is_directory(src, ec)) return {};
  fs::create_directories(dst, ec);
  fs::directory_iterator it(src, ec);
  if (ec) return fail("could not list " + src.string() + ": " + ec.message());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    const fs::path target = dst / entry.path().filename();
    std::error_code entry_ec;
    const fs::file_status own = entry.symlink_status(entry_ec);
    if (entry_ec) continue;
    if (fs::is_symlink(own)) {
      // A link to a folder could lead anywhere (even back up the tree): skip it. A link to a file is copied.
      const fs::file_status pointed = entry.status(entry_ec);
      if (entry_ec || fs::is_directory(pointed)) continue;
    } else if (fs::is_directory(own)) {
      (void)copy_dir_recursive(entry.path(), target);
      continue;
    }
    // Replaced whole: a reader never sees half a page and a link at `target` is replaced, not written through.
    (void)copy_file_atomic(entry.path(), target);
  }
  return {};
}

}  // namespace gc::app
