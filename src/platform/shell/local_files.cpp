#include "platform/shell/local_files.hpp"

#include <algorithm>

namespace gc::platform::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return fail("malformed escape in address");
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return fail("malformed escape in address");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return fail("NUL in address");
    out += c;
  }
  return out;
}

Result<AssetScope> AssetScope::compile(const std::vector<std::string>& patterns) {
  AssetScope scope;
  for (const auto& p : patterns) scope.patterns_.push_back(GC_TRY(GlobPattern::compile(p)));
  return scope;
}

bool AssetScope::allows(std::string_view path) const {
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const GlobPattern& p) { return p.matches(path); });
}

Result<std::string> asset_file_path(std::string_view encoded, const AssetScope& scope) {
  auto path = GC_TRY(percent_decode(encoded));
  if (path.empty() || path[0] != '/') return fail("not an absolute path");
  if (!scope.allows(path)) return fail("path outside the asset scope");
  return path;
}

}  // namespace gc::platform::shell
