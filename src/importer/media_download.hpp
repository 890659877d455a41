#pragma once
// Saving the pictures, videos and sounds that imported alerts use into imported/media: one file per distinct
// content, named after its SHA-256 digest, so the same bytes are stored once whatever URL they came from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "importer/importer_client.hpp"
#include "platform/http/http_client.hpp"

namespace gc::importer {

// Downloads `url` (as the source gave it) into `media_folder` and returns its stored path, "media/<16 hex>.<ext>";
// nothing when the download failed. A URL already in `downloaded` is answered from there without a request. Each
// success adds 1 to summary.media, each failure 1 to summary.failed (a failed URL is tried again on its next use).
// The body is streamed to a temporary while it is hashed and linked into place only where no file of that name is
// yet; a body over the client's limit (make_importer_client: by its Content-Length or as it arrives) is refused
// and leaves no file. Only http and https are fetched, redirects included, and only from public addresses (checked on
// every connection, redirects included; http::public_peers_only), the endpoint setting `media_stand_in` excepted.
[[nodiscard]] std::optional<std::string> download_alert_media(const http::Client& client, const std::string& url,
                                                              const std::filesystem::path& media_folder,
                                                              DownloadedMedia& downloaded, ImportSummary& summary);

// "image", "gif" or "video", by the URL's extension alone.
[[nodiscard]] std::string media_kind_for_url(std::string_view url);

// The lower-cased extension of the URL's last path segment (query cut off), 1 to 5 bytes; nothing otherwise.
[[nodiscard]] std::optional<std::string> url_file_extension(std::string_view url);

// The stored file's extension: the URL's when it names a picture, video or sound type, else the content type's
// ("bin" when that names none either). Never one a browser would run as a page or script.
[[nodiscard]] std::string stored_media_extension(std::string_view url, std::optional<std::string_view> content_type);

}  // namespace gc::importer
