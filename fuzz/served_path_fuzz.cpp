// Paths asked of the local servers: the hub's static files under the data root and the dashboard's local-file
// address (percent-encoded absolute paths, the asset scope, the asset grants). Whatever is served lies under the
// data root and is no refused name there, or is the one file picked in a dialog. The input's NUL-separated pieces
// are the path under the root, an asset address and scope patterns (one a line).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz_files.hpp"
#include "fuzz_input.hpp"
#include "platform/local_http/served_files.hpp"
#include "platform/shell/asset_grants.hpp"
#include "platform/shell/local_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace lh = gc::platform::local_http;
namespace shell = gc::platform::shell;

// The data root holds what is served, what never is, and links in both directions.
struct Fixture {
  fs::path root;
  fs::path picked;
};

const Fixture& fixture() {
  static const Fixture made = [] {
    using gc::fuzz::put_file;
    for (const char* name : {"overlay/alert.html", "imported/sounds/ding.mp3", "imported/markers.json", ".hidden",
                             "_keys/main.key", "profiles/main/commands.json", "imported/gc-auth.json",
                             "imported/session-log.jsonl", "imported/rules.json.corrupt-1", "backup.bak"})
      put_file(name, "x");
    Fixture f;
    f.root = fs::canonical(gc::fuzz::fuzz_data_root());
    f.picked = fs::canonical(put_file("../picked.png", "x"));
    std::error_code ec;
    fs::create_symlink(f.root.parent_path(), f.root / "overlay" / "out", ec);
    fs::create_symlink(f.root / ".hidden", f.root / "overlay" / "shown.txt", ec);
    fs::create_symlink(f.picked, f.root / "overlay" / "picked.png", ec);
    shell::asset_grants().set_root(f.root);
    shell::asset_grants().grant_picked(f.picked);
    return f;
  }();
  return made;
}

bool under_root(const fs::path& real, const Fixture& f) {
  const fs::path rel = real.lexically_relative(f.root);
  return !rel.empty() && !rel.native().starts_with("..") && (rel == "." || !lh::is_refused_relative_path(rel));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = fixture();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = gc::fuzz::input_parts(input, 3);

  (void)lh::is_refused_relative_path(fs::path(std::string(parts[0])));
  fs::path real;
  if (lh::locate_under_root(f.root, f.root / std::string(parts[0]), real) == lh::Lookup::found &&
      !under_root(real, f))
    __builtin_trap();

  std::vector<std::string> patterns;
  for (std::string_view rest = parts[2]; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    patterns.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  auto scope = shell::AssetScope::compile(patterns);
  auto everywhere = shell::AssetScope::compile({"/**"});
  if (!everywhere) __builtin_trap();
  for (const std::string& address : {std::string(parts[1]), f.root.string() + "/" + std::string(parts[1])}) {
    if (scope) (void)shell::asset_file_path(address, *scope);
    auto served = shell::served_asset_path(address, *everywhere);
    if (served && fs::path(*served) != f.picked && !under_root(fs::path(*served), f)) __builtin_trap();
  }
  return 0;
}
