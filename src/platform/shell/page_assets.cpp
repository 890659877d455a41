/*
 * Serves page files out of a table of Brotli-compressed entries. load finds the entry by path,
 * decompresses it into a fresh string checked against the recorded length, and adds a content type
 * derived from the path. Nothing is cached, so each load decompresses again.
 */
#include "platform/shell/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "base/ascii_case.hpp"

namespace gc::platform::shell {

bool PageAssets::contains(std::string_view path) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const AssetEntry& e) { return e.path == path; });
}

Result<Asset> PageAssets::load(std::string_view path) const {
  // A linear scan; if a path were listed twice, the first entry would win.
  for (const auto& e : entries_) {
    if (e.path != path) continue;
    auto bytes = GC_TRY(brotli_decompress(e.brotli, e.size));
    return Asset{std::move(bytes), mime_type_for_path(path)};
  }
  return fail("no embedded page " + std::string(path));
}

Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  // Goes in as the room available and comes out as the number of bytes written.
  std::size_t size = expected_size;
  // The decoder refuses a zero-length output buffer pointer; give it one byte of room for empty files.
  std::string empty_room(1, '\0');
  auto* dst = reinterpret_cast<uint8_t*>(expected_size ? out.data() : empty_room.data());
  // With this one byte of room, a stream that should be empty but holds a byte decodes
  // successfully with size 1, and the length check then refuses it.
  if (expected_size == 0) size = 1;
  auto rc = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()), &size,
                                    dst);
  // Data longer than expected also ends here, because it does not fit the buffer. With 5 bytes
  // expected, a stream of 8 fails at this line and one of 3 at the next.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) return fail("embedded file is not valid brotli data");
  if (expected_size == 0 ? size != 0 : size != expected_size) return fail("embedded file has the wrong length");
  return out;
}

std::string_view mime_type_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTypes{{
      {"html", "text/html; charset=utf-8"},   {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},     {"json", "application/json"},
      {"txt", "text/plain; charset=utf-8"},   {"svg", "image/svg+xml"},
      {"png", "image/png"},                   {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},                 {"gif", "image/gif"},
      {"webp", "image/webp"},                 {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},                   {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},                   {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},                   {"flac", "audio/flac"},
      {"m4a", "audio/mp4"},                   {"aac", "audio/aac"},
      {"mp4", "video/mp4"},                   {"webm", "video/webm"},
      {"mov", "video/quicktime"},             {"mkv", "video/x-matroska"},
      {"woff2", "font/woff2"},
  }};
  auto slash = path.find_last_of('/');
  // The folder part is cut off first so that a dot in it is not taken for an extension:
  // "/v1.2/readme" has none and gets the fallback type.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Only the text after the last dot counts: "/a.min.JS" gives "js". A name ending in a dot gives
  // an empty extension, which matches no entry.
  const std::string ext = ascii_lower(name.substr(dot + 1));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace gc::platform::shell
