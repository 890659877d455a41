#pragma once
// The embedded page files: Brotli-compressed at build time, decompressed on request, looked up by exact path.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::platform::shell {

// One embedded file, as the build-time embedding step writes it.
struct AssetEntry {
  std::string_view path;     // request path with its leading "/", e.g. "/index.html"
  std::string_view brotli;   // the compressed bytes, in the program's constant data
  std::size_t size = 0;      // length of the original file
};

// A decompressed file with the content type it is served with.
struct Asset {
  std::string bytes;
  std::string_view mime;
};

// The record over the application's embedded files. Cheap to copy: it refers to constant data in place.
class PageAssets {
 public:
  PageAssets() = default;
  explicit PageAssets(std::span<const AssetEntry> entries) : entries_(entries) {}

  // Exact, case-sensitive path match ("/index.html"); nothing is trimmed or normalised.
  [[nodiscard]] bool contains(std::string_view path) const;
  [[nodiscard]] Result<Asset> load(std::string_view path) const;
  [[nodiscard]] std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// Content type by file extension (case-insensitive); "application/octet-stream" when unknown.
[[nodiscard]] std::string_view mime_type_for_path(std::string_view path);

// Brotli (RFC 7932) decompression into a buffer of the expected size; any other outcome is an error.
[[nodiscard]] Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size);

}  // namespace gc::platform::shell
