// Pack files (.gcpack) as the import reads and applies them, into a data root of the fuzzer's own. Whatever the
// pack names, nothing lands outside that root.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/pack.hpp"

namespace {

const std::filesystem::path& fuzz_root() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "gc-fuzz-pack-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) __builtin_trap();
    std::filesystem::create_directories(std::filesystem::path(pattern) / "root");
    return std::filesystem::path(pattern);
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A normalised asset path stays relative and never climbs out.
  if (auto rel = gc::model::normalize_asset_rel(text)) {
    const std::filesystem::path p(*rel);
    if (p.is_absolute()) __builtin_trap();
    for (const auto& part : p)
      if (part == "..") __builtin_trap();
  }
  auto pack = gc::model::pack_from_text(text);
  if (!pack) return 0;
  const auto& base = fuzz_root();
  (void)gc::model::apply_pack(base / "root", *pack);
  // The root's parent holds the root alone.
  for (const auto& entry : std::filesystem::directory_iterator(base))
    if (entry.path().filename() != "root") __builtin_trap();
  return 0;
}
