/*
 * Decides which real file a path may read: a lookup under the root comes first, then the set of
 * picked files. Picked files are stored and compared in canonical form, and the mutex guards the
 * root and the set but is not held during file system calls.
 */
#include "platform/shell/asset_grants.hpp"

#include "platform/local_http/served_files.hpp"

namespace gc::platform::shell {

void AssetGrants::set_root(const std::filesystem::path& root) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(root, ec);
  std::lock_guard lock(mu_);
  root_ = ec ? root : canonical;
}

void AssetGrants::grant_picked(const std::filesystem::path& file) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(file, ec);
  // A file that cannot be resolved is not granted, and the caller is not told.
  if (ec) return;
  std::lock_guard lock(mu_);
  picked_.insert(std::move(canonical));
}

Result<std::filesystem::path> AssetGrants::resolve(std::string_view path) const {
  std::filesystem::path root;
  {
    std::lock_guard lock(mu_);
    root = root_;
  }
  std::filesystem::path real;
  const auto where = root.empty() ? local_http::Lookup::refused
                                  : local_http::locate_under_root(root, std::filesystem::path(path), real);
  if (where == local_http::Lookup::found) return real;
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (!ec) {
    std::lock_guard lock(mu_);
    if (picked_.contains(canonical)) return canonical;
  }
  if (where == local_http::Lookup::missing || ec) return fail(ErrorKind::not_found, "not found");
  return fail("path outside the data root");
}

AssetGrants& asset_grants() {
  // Never deleted, so threads still running at exit can use it.
  static AssetGrants* const grants = new AssetGrants();
  return *grants;
}

}  // namespace gc::platform::shell
