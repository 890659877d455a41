#pragma once
// Static files of the local server: only what the overlays load (the overlay folder, the media and sound folders
// of `imported`, the settings files the pages read) and the Stream Deck plugin, never names and kinds that hold
// secrets, backups or internal state, and nothing reached through a symbolic link that leads elsewhere. Every
// file but the hub's own pages (the overlay folder) is sandboxed. Single byte ranges for media; nothing may be
// cached by the client.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/hub.hpp"
#include "server/responses.hpp"
#include "platform/local_http/served_files.hpp"
#include "platform/local_http/server.hpp"

namespace gc::server {

// The requested path under the root, or none when the path is refused (answered 403).
[[nodiscard]] std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& root,
                                                                      std::string_view path);

// True when a path relative to the data root names something that is never served (the refusal rules applied to
// an already split path; used again on the real location of a file reached through a link). Shared with the
// dashboard's local-file address.
using platform::local_http::is_refused_relative_path;

// True when a path relative to the data root is one the hub serves (before the refusal rules above).
[[nodiscard]] bool is_hub_served_path(const std::filesystem::path& relative);

[[nodiscard]] std::string mime_type_for(const std::filesystem::path& file);

// Inclusive (start, end), or none for anything but one satisfiable "bytes=" range.
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_byte_range(std::string_view value,
                                                                                     std::uint64_t size);

struct StaticRequest {
  std::string_view path;    // decoded
  std::string_view target;  // raw, for the log lines
  const std::optional<std::string>* range = nullptr;
  bool head_only = false;
  const AllowOrigin* allow_origin = nullptr;
};

// `root` must be the canonical data root. Prints one line per answered file.
void serve_static(platform::local_http::Exchange& ex, const std::filesystem::path& root, const StaticRequest& request,
                  const Printer& print);

}  // namespace gc::server
