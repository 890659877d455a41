/*
 * Turns the encoded part of an asset address into a file path by decoding it, matching it against
 * the scope's globs and resolving it through the asset grants; the first step that fails ends the
 * chain with its error.
 */
#include "platform/shell/local_files.hpp"

#include <algorithm>

#include "platform/shell/asset_grants.hpp"

namespace gc::platform::shell {
Result<AssetScope> AssetScope::compile(const std::vector<std::string>& patterns) {
  AssetScope scope;
  for (const auto& p : patterns) scope.patterns_.push_back(GC_TRY(GlobPattern::compile(p)));
  return scope;
}

bool AssetScope::allows(std::string_view path) const {
  // With no patterns this is false, so an empty scope allows nothing.
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const GlobPattern& p) { return p.matches(path); });
}

Result<std::string> asset_file_path(std::string_view encoded, const AssetScope& scope) {
  auto path = GC_TRY(percent_decode(encoded));
  if (path.empty() || path[0] != '/') return fail("not an absolute path");
  if (!scope.allows(path)) return fail("path outside the asset scope");
  return path;
}

Result<std::string> served_asset_path(std::string_view encoded, const AssetScope& scope) {
  const auto path = GC_TRY(asset_file_path(encoded, scope));
  return GC_TRY(asset_grants().resolve(path)).string();
}

}  // namespace gc::platform::shell
