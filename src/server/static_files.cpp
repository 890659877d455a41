/*
 * Turns a request path into a file answer in two passes of the same allow list. The text of the
 * path is checked first, then the real location found on disk, so a link can't widen what is
 * served. Only then is the file opened, its range worked out against the opened file's size, and
 * the head built. The body is handed to the exchange together with the open file, while refusals
 * and missing files end early with a short text answer.
 */
#include "server/static_files.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

#include "base/unicode.hpp"
#include "base/white_space.hpp"
#include "platform/local_http/response_head.hpp"
#include "platform/local_http/served_files.hpp"
#include "server/text.hpp"

namespace gc::server {

using platform::local_http::extension_of;
using platform::local_http::Lookup;
using platform::local_http::ServedFile;

namespace {

// What the overlays load from `imported`: its media folders, and the settings files the pages read.
constexpr std::array<std::string_view, 6> kServedImportedFolders = {"media",   "sounds",  "overlay-assets",
                                                                   "overlays", "loading", "pixelcatapult"};
constexpr std::array<std::string_view, 7> kServedImportedFiles = {"alerts.json",   "sync.json",   "audio.json",
                                                                 "giveaway.json", "points.json", "prediction.json",
                                                                 "commands.json"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, const std::filesystem::path& name) {
  // Compares the exact bytes of the name, so a different letter case doesn't match.
  return std::find(names.begin(), names.end(), name.native()) != names.end();
}

// The path of `path` (the root followed by more) relative to the root; empty when it lies elsewhere.
std::filesystem::path below_root(const std::filesystem::path& root, const std::filesystem::path& path) {
  // Compares whole components, not characters: with root /data, the path /database/x is elsewhere,
  // though its text starts the same.
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (r != root.end()) return {};
  std::filesystem::path rel;
  for (; p != path.end(); ++p) rel /= *p;
  return rel;
}

// The hub's own pages: the overlay folder the program installs.
bool is_hub_page(const std::filesystem::path& relative) {
  return !relative.empty() && *relative.begin() == "overlay";
}

}  // namespace

bool is_hub_served_path(const std::filesystem::path& relative) {
  auto part = relative.begin();
  if (part == relative.end()) return false;
  // Copied, because a path iterator may refer to an element stored inside itself, which would not
  // outlive the step forward.
  const std::filesystem::path first = *part++;
  if (first == "overlay" || first == "streamdeck") return true;
  if (first != "imported" || part == relative.end()) return false;
  const std::filesystem::path second = *part++;
  // A name directly under `imported` must be a listed file, and anything deeper must start in a
  // listed folder: imported/alerts.json passes, while imported/media alone and
  // imported/alerts.json/x don't.
  if (part == relative.end()) return is_one_of(kServedImportedFiles, second);
  return is_one_of(kServedImportedFolders, second);
}

// Builds the path component by component from the decoded text. Links are not resolved here;
// serve_static does that next and checks again where they lead.
std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& root, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::filesystem::path result = root;
  std::filesystem::path relative;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Empty and "." parts are dropped, so /overlay//./a.js becomes overlay/a.js.
    if (part.empty() || part == ".") continue;
    // Refused outright, not folded into its parent, so even overlay/../overlay/a.js gets no path.
    if (part == "..") return std::nullopt;
    if (platform::local_http::is_refused_component(part)) return std::nullopt;
    relative /= std::string(part);
  }
  // Runs on the joined path, since these rules depend on where a component stands. An empty path,
  // from a request such as "//", fails here too.
  if (is_refused_relative_path(relative) || !is_hub_served_path(relative)) return std::nullopt;
  return result / relative;
}

std::string mime_type_for(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const auto ext_raw = extension_of(name);
  // Checked before the case folding, which works on text; a name without an extension gets the
  // generic type as well.
  if (!ext_raw || !is_valid_utf8(*ext_raw)) return "application/octet-stream";
  const std::string ext = unicode::to_lower_full(*ext_raw);
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTypes[] = {
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},       {"html", "text/html; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"png", "image/png"},                     {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},                   {"gif", "image/gif"},
      {"webp", "image/webp"},                   {"svg", "image/svg+xml"},
      {"mp4", "video/mp4"},                     {"m4v", "video/mp4"},
      {"webm", "video/webm"},                   {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"},                    {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},                     {"woff2", "font/woff2"},
  };
  for (const Entry& e : kTypes)
    if (ext == e.ext) return std::string(e.type);
  return "application/octet-stream";
}

// With a size of 1000, "bytes=0-99" gives (0, 99), "bytes=500-" gives (500, 999) and "bytes=-200"
// gives the last 200 bytes, (800, 999). serve_static answers none with the whole file and status
// 200.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_byte_range(std::string_view value, std::uint64_t size) {
  constexpr std::string_view kPrefix = "bytes=";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  const std::string_view bounds = value.substr(kPrefix.size());
  const std::size_t dash = bounds.find('-');
  std::string_view first = bounds.substr(0, dash);
  std::string_view second;
  if (dash != std::string_view::npos) {
    second = bounds.substr(dash + 1);
    // Cut at the next dash. For a list such as "0-1,5-6" this leaves "1,5", which is no number, so
    // the list is turned down.
    second = second.substr(0, second.find('-'));
  }
  first = unicode::trim(first);
  second = unicode::trim(second);
  unsigned long long a = 0, b = 0;
  if (!first.empty()) {
    if (!parse_unsigned_decimal(first, a)) return std::nullopt;
    if (second.empty()) {
      if (size == 0) return std::nullopt;
      b = size - 1;
    } else if (!parse_unsigned_decimal(second, b)) {
      return std::nullopt;
    }
    // For an empty file any start is refused here, so `size - 1` below can't wrap around.
    if (a >= size || b < a) return std::nullopt;
    // An end past the file is pulled back to its last byte: 900-5000 of 1000 bytes becomes (900,
    // 999).
    return std::pair<std::uint64_t, std::uint64_t>{a, std::min<std::uint64_t>(b, size - 1)};
  }
  if (second.empty() || !parse_unsigned_decimal(second, b)) return std::nullopt;
  if (b == 0 || size == 0) return std::nullopt;
  // Here `b` is a length counted from the end; one as long as the file or longer starts at 0
  // instead of wrapping below it.
  return std::pair<std::uint64_t, std::uint64_t>{b >= size ? 0 : size - b, size - 1};
}

namespace {

void log_line(const Printer& print, std::string line) {
  // A printer may be empty, and calling an empty std::function would throw.
  if (print) print(line);
}

}  // namespace

void serve_static(platform::local_http::Exchange& ex, const std::filesystem::path& root, const StaticRequest& req,
                  const Printer& print) {
  std::string_view path = req.path;
  if (path.empty() || path == "/") path = "/overlay/overlay.html";

  const auto resolved = resolve_static_path(root, path);
  if (!resolved) {
    ex.respond(text_response(403, "Forbidden", "403"));
    return;
  }

  std::filesystem::path real;
  const Lookup where = platform::local_http::locate_under_root(root, *resolved, real);
  // A link may lead anywhere in the data root: where it really leads must be served too.
  if (where == Lookup::refused || (where == Lookup::found && !is_hub_served_path(below_root(root, real)))) {
    ex.respond(text_response(403, "Forbidden", "403"));
    return;
  }
  // A named pipe under the root is refused as not a regular file, without holding the thread.
  std::optional<ServedFile> file = where == Lookup::found ? ServedFile::open(real) : std::nullopt;
  if (!file) {
    log_line(print, concat("  404  ", req.target, "\n"));
    ex.respond(text_response(404, "Not Found", "404 Not Found"));
    return;
  }

  // Taken from the requested name, not from the target of a link, so the link's own extension
  // decides.
  const std::string type = mime_type_for(*resolved);
  const std::uint64_t size = file->size();
  std::optional<std::pair<std::uint64_t, std::uint64_t>> part;
  // Both the pointer and the optional behind it may be empty; either way the whole file is sent.
  if (req.range && *req.range) part = parse_byte_range(**req.range, size);

  platform::local_http::ResponseHead built(part ? 206 : 200);
  // Both ends are inclusive, hence the added one: 100-199 is 100 bytes.
  built.field("Content-Type", type).field("Content-Length", part ? part->second - part->first + 1 : size);
  built.field("Accept-Ranges", "bytes");
  if (part) built.field("Content-Range", concat("bytes ", part->first, "-", part->second, "/", size));
  if (req.allow_origin) built.field_if("Access-Control-Allow-Origin", *req.allow_origin);
  // Everything but the hub's own pages came from packs, imports and the streamer: it never runs as a page of the
  // hub's origin, and a browser never sniffs it into one.
  if (!is_hub_page(below_root(root, *resolved)) || !is_hub_page(below_root(root, real)))
    built.field("Content-Security-Policy", "sandbox").field("X-Content-Type-Options", "nosniff");
  built.field("Cache-Control", "no-store, no-cache, must-revalidate").field("Pragma", "no-cache").field("Expires", "0");
  std::string head = built.field("Connection", "close").finish();
  if (part) {
    log_line(print, concat("  206  ", req.target, "  (", part->first, "-", part->second, ")\n"));
  } else {
    log_line(print, concat("  200  ", req.target, "\n"));
  }
  // HEAD leaves after the full head is built, so its length and range fields match those of a GET,
  // with no body sent.
  if (req.head_only) {
    ex.respond(std::move(head));
    return;
  }
  std::uint64_t count = size;
  if (part) {
    // Nothing has been sent yet, but the head already promises the range, so a failed seek drops
    // the connection without an answer.
    if (!file->seek(part->first)) {
      ex.close();
      return;
    }
    count = part->second - part->first + 1;
  }
  // Sent from the file as the socket takes it, in chunks of at most 64 KiB.
  ex.respond_file(std::move(head), file->release(), count);
}

}  // namespace gc::server
