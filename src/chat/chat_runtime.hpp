#pragma once
// The chat runtime: a private Python environment for the TikTok helper under <data root>/runtime/chatenv, made on
// first use and kept while its ready marker names the pinned library.
//
// It is made with the uv Python manager (Python 3.12) when uv is already in <data root>/runtime/bin or the build
// pins uv's download (the archive's SHA-256 must match the pinned digest before it is unpacked or run); otherwise
// with the system's Python: `python3 -m venv` (Debian's python3-venv) and that environment's pip.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/process/uv_download.hpp"

namespace gc::chat {

inline constexpr std::string_view kChatRuntimeMarker = "tiktoklive-6.6.6";
inline constexpr std::string_view kTiktokLivePackage = "TikTokLive==6.6.6";

using ProgressCallback = std::function<void(std::string_view message, int percent)>;

[[nodiscard]] std::filesystem::path chat_env_dir(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path chat_env_python_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path chat_env_marker_path(const std::filesystem::path& data_root);
using process::uv_path;
using process::UvRelease;
[[nodiscard]] UvRelease pinned_uv_release();

// <data root>/runtime/bin/uv, downloaded, checked and unpacked when missing (process::ensure_uv), reporting 5 and 15.
[[nodiscard]] Result<std::filesystem::path> ensure_uv(const std::filesystem::path& data_root,
                                                      const ProgressCallback& progress,
                                                      const UvRelease& release = pinned_uv_release());

// What goes into the runtime and with what it is made.
struct RuntimeSource {
  std::string package = std::string(kTiktokLivePackage);  // the pip requirement, "name==version"
  std::string module = "TikTokLive";                      // imported to check the install
  std::vector<std::string> pip_options;                   // before the requirement (a local index in tests)
  std::string system_python = "python3";
  UvRelease uv = pinned_uv_release();
};

// The ready marker of a requirement: "name==version" lower-cased with "==" as "-" ("tiktoklive-6.6.6").
[[nodiscard]] std::string runtime_marker(std::string_view package);

// The environment's interpreter, building or repairing the environment when its marker is missing or stale.
// Errors of the system-Python way: "Python 3 is needed for TikTok chat (python3: {})", "create chat venv failed:
// {}" (without python3-venv Python says so here), "install TikTokLive failed: {}", "TikTokLive import failed: {}".
[[nodiscard]] Result<std::filesystem::path> ensure_chat_runtime(const std::filesystem::path& data_root,
                                                                const ProgressCallback& progress,
                                                                const RuntimeSource& source = {});

}  // namespace gc::chat
