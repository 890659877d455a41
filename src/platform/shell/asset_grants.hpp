#pragma once
// Which local files the dashboard's local-file address (convertFileSrc, both shell backends) may serve: files under
// the data root, with the hub's static-file refusals (secrets, keys, backups, logs, profiles, links that lead out),
// plus the files the user picked in a file dialog during this run. Nothing else: the address's token or page is no
// licence to read the rest of the disk.

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::platform::shell {

class AssetGrants {
 public:
  // The data root (set once at start-up). Before it is set only picked files are served.
  void set_root(const std::filesystem::path& root);
  // A file the user picked in a dialog: served for the rest of the run.
  void grant_picked(const std::filesystem::path& file);
  // The real location to serve for an absolute path, or the reason it is refused ("not found" when it does not
  // exist).
  [[nodiscard]] Result<std::filesystem::path> resolve(std::string_view path) const;

 private:
  mutable std::mutex mu_;
  std::filesystem::path root_;
  std::set<std::filesystem::path> picked_;
};

// The grants of the process, shared by both backends.
AssetGrants& asset_grants();

}  // namespace gc::platform::shell
