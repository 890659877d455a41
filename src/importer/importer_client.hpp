#pragma once
// What one import shares between its steps: the HTTP client it talks to the services with, the result counts, and
// the limits a test may tighten.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "platform/http/http_client.hpp"
#include "server/frame_sink.hpp"

namespace gc::importer {

// The counts of one import; every counter starts at 0.
struct ImportSummary {
  std::uint64_t alerts = 0;   // alert records written to alerts.json
  std::uint64_t enabled = 0;  // of those, the ones switched on at the source
  std::uint64_t media = 0;    // media URLs saved during this import (each URL once)
  std::uint64_t failed = 0;   // media download attempts that failed
  std::uint64_t refused = 0;  // of those, the ones refused for their address (not a public one)
  std::string refused_reason{};  // the first refusal's text ("10.0.0.5 is not a public address")
  bool operator==(const ImportSummary&) const = default;
};

inline constexpr std::uint64_t kMaxMediaBytes = 256ull * 1024 * 1024;

struct ImportOptions {
  // A request, or the reading of its body, that takes longer fails.
  std::chrono::milliseconds timeout{30'000};
  // A response body (a media file above all) larger than this is refused.
  std::uint64_t max_media_bytes = kMaxMediaBytes;
  const Clock* clock = &system_clock();
  // Where the reload frame of a finished import goes.
  server::FrameSink* frames = &server::process_frame_sink();
};

// The client of one import: user agent "glowcast-importer/0.1", the time-out above, up to 10 redirects, and only
// http and https for the request and every redirect (the client refuses every other scheme), bodies up to
// `max_media_bytes`.
[[nodiscard]] http::Client make_importer_client(const ImportOptions& options);

// Media URL (exactly as the source gave it) -> stored path of its download; successful downloads only.
using DownloadedMedia = std::map<std::string, std::string, std::less<>>;

// The alert file of the import folder.
[[nodiscard]] std::filesystem::path import_alerts_path(const std::filesystem::path& import_folder);
// Creates imported/media with its parents; error "creating <folder>".
[[nodiscard]] Result<std::filesystem::path> create_media_folder(const std::filesystem::path& import_folder);

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
[[nodiscard]] std::string status_with_reason(int status);
// The body as it may appear in an error text: ill-formed UTF-8 replaced, and beyond 200 bytes its first 200
// characters followed by "…".
[[nodiscard]] std::string body_excerpt(std::string_view body);

}  // namespace gc::importer
