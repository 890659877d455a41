#pragma once
// ffmpeg and ffprobe: where they are looked for, one run of either, and the one-time install of a private pair into
// <data root>/runtime/bin.
//
// Looking up a tool: `GC_FFMPEG` (ffmpeg itself; ffprobe when one lies beside it) wins, then the private folder,
// then the system search path (a distribution's ffmpeg), else the bare name (which then runs as "not found").

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace gc::media {

// Sets the private tools folder (`bin` in `runtime` under the data root) once; a later call is ignored.
void init_media_tools_dir(const std::filesystem::path& data_root);
[[nodiscard]] std::optional<std::filesystem::path> media_tools_dir();

// Where tools are looked for; `current_tool_locations()` reads GC_FFMPEG, PATH and the private folder.
struct ToolLocations {
  std::string ffmpeg_override;  // GC_FFMPEG; empty: none
  std::string search_path;      // PATH
  std::optional<std::filesystem::path> private_dir;
};
[[nodiscard]] ToolLocations current_tool_locations();

// The path to start for `ffmpeg` or `ffprobe`, or the bare name when none is found.
[[nodiscard]] std::string resolve_media_tool_in(std::string_view name, const ToolLocations& where);
[[nodiscard]] std::string resolve_media_tool(std::string_view name);

// True when both ffmpeg and ffprobe start and answer `-version` with exit code 0.
[[nodiscard]] bool media_tools_runnable();

struct ToolOutput {
  int status = -1;  // exit code; -1 when a signal ended the tool
  std::string out;  // whole standard output, bytes
  std::string err;  // whole standard error, bytes
};

// One run, whatever its exit code. Errors: "{name} not found — let the app fetch media tools, or install ffmpeg",
// "failed to run {name}: {error}".
[[nodiscard]] Result<ToolOutput> run_media_tool(std::string_view name, const std::vector<std::string>& args);

// The last line of a tool's standard error that is not blank, read as UTF-8, without its line break; nothing when
// every line is blank.
[[nodiscard]] std::optional<std::string> last_non_blank_line(std::string_view err);

// Depth first, in listing order: the first regular file named exactly `name` below `root`.
[[nodiscard]] std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& root,
                                                                      std::string_view name);

// The archive a set-up downloads: a tar.xz holding static `ffmpeg` and `ffprobe` somewhere below its top, and its
// SHA-256 (hex). Both are build settings (GC_FFMPEG_URL, GC_FFMPEG_SHA256); a build without a digest downloads
// nothing and points the streamer at the distribution's package instead.
struct MediaToolsRelease {
  std::string url;
  std::string sha256;
};
[[nodiscard]] MediaToolsRelease pinned_media_tools_release();

using SetupProgress = std::function<void(const std::string& stage, const std::string& detail, std::uint32_t pct)>;

inline constexpr const char* kInstallFfmpegText = "ffmpeg and ffprobe were not found — install them with `apt install ffmpeg`";

// Downloads, checks and installs the pair unless both already run. One install runs at a time; a second caller
// waits and then usually finds the tools ready. Errors: "media tools dir not initialized", kInstallFfmpegText,
// "create runtime dir: {}", "could not download ffmpeg: {}", "ffmpeg download does not match its pinned checksum",
// "create temp dir: {}", "tar is required to unpack ffmpeg ({})", "could not unpack ffmpeg: {}",
// "{name} not found in the downloaded archive", "install {name}: {}", "ffmpeg still not runnable after install".
[[nodiscard]] Result<void> install_media_tools(const SetupProgress& progress,
                                               const MediaToolsRelease& release = pinned_media_tools_release());

}  // namespace gc::media
