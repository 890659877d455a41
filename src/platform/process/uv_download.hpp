#pragma once
// The uv Python manager that the private Python environments (chat runtime, voice engine) are made with: one copy
// in <data root>/runtime/bin/uv, fetched through the HTTP client when missing. Nothing downloaded is unpacked or run
// before it matches the SHA-256 the build pinned.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::process {

// The release archive (tar.gz holding `uv`, possibly in a folder of its own) and its SHA-256 in hex. Both are build
// settings (GC_UV_URL, GC_UV_SHA256); a build without a digest refuses to download.
struct UvRelease {
  std::string url;
  std::string sha256;
  // A server that accepts and then stalls would otherwise hold the set-up for ever.
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::seconds idle_timeout{60};
};
[[nodiscard]] UvRelease pinned_uv_release();

[[nodiscard]] std::filesystem::path uv_path(const std::filesystem::path& data_root);  // runtime/bin/uv

enum class UvStep { downloading, unpacking };
// Told the stage's text ("Downloading uv (Python manager)…", "Unpacking uv…") only when a download happens.
using UvProgress = std::function<void(std::string_view stage, UvStep step)>;

// runtime/bin/uv, downloaded, checked and unpacked when missing; one caller at a time. Errors: "create runtime dir:
// {}", "this build has no pinned uv download", "could not download uv: {}", "uv download does not match its pinned
// checksum", "could not save the uv download: {}", "tar is required to unpack uv ({})", "could not unpack uv: {}",
// "uv not found after unpacking".
[[nodiscard]] Result<std::filesystem::path> ensure_uv(const std::filesystem::path& data_root,
                                                      const UvProgress& progress,
                                                      const UvRelease& release = pinned_uv_release());

}  // namespace gc::process
