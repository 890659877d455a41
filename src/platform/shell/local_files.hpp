#pragma once
// Local files that pages load through the shell's asset address (convertFileSrc): the address carries the
// absolute path percent-encoded; the scope (glob patterns over the path) says which files may be served.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/local_http/request.hpp"
#include "platform/shell/glob_pattern.hpp"

namespace gc::platform::shell {

// %XX decoding; a malformed escape or a NUL byte is an error.
using local_http::percent_decode;

class AssetScope {
 public:
  [[nodiscard]] static Result<AssetScope> compile(const std::vector<std::string>& patterns);
  [[nodiscard]] bool allows(std::string_view path) const;

 private:
  std::vector<GlobPattern> patterns_;
};

// The file path an asset address stands for: the encoded part decoded, absolute, inside the scope.
[[nodiscard]] Result<std::string> asset_file_path(std::string_view encoded, const AssetScope& scope);

// The file to serve for an asset address: asset_file_path, then the process's asset grants (data root or picked
// files, asset_grants.hpp). The error is "not found" for a missing file (404) and the refusal otherwise (403).
[[nodiscard]] Result<std::string> served_asset_path(std::string_view encoded, const AssetScope& scope);

}  // namespace gc::platform::shell
