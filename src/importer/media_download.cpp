#include "importer/media_download.hpp"

#include <algorithm>
#include <array>
#include <expected>

#include "base/streamed_file.hpp"
#include "base/unicode.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/peer_address.hpp"
#include "platform/protect/digest.hpp"

namespace gc::importer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36";
constexpr const char* kMediaAccept = "image/avif,image/webp,image/png,image/gif,video/*,audio/*,*/*;q=0.8";

// Extensions a stored file may take from its URL: pictures, videos and sounds the overlay plays. Anything else
// (html, svg, js...) would be served from the hub's own origin as a page or a script.
constexpr std::array<std::string_view, 21> kMediaExtensions = {
    "png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "apng", "mp4", "webm", "m4v",
    "mov", "mp3", "wav", "ogg", "oga", "opus", "m4a", "aac", "flac", "weba"};

std::string_view trim_ascii(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A header value made only of printable ASCII and tabs; anything else counts as no header.
std::optional<std::string> usable_content_type(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  return value;
}

std::string extension_for_content_type(std::string_view value) {
  const std::string_view type = trim_ascii(value.substr(0, value.find(';')));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTable = {{
      {"image/gif", "gif"},
      {"image/png", "png"},
      {"image/jpeg", "jpg"},
      {"image/webp", "webp"},
      {"video/mp4", "mp4"},
      {"video/webm", "webm"},
      {"audio/wav", "wav"},
      {"audio/x-wav", "wav"},
      {"audio/ogg", "ogg"},
      {"audio/mpeg", "mp3"},
  }};
  for (const auto& [name, ext] : kTable)
    if (type == name) return std::string(ext);
  return "bin";
}

// The body of one GET, streamed into a temporary of the media folder and hashed on the way.
// The client's body limit bounds what is taken.
struct Download {
  StreamedFile file;
  platform::Sha256Stream digest;
  std::optional<std::string> content_type;
};

// Why a download gave nothing: the address check's refusal text when that was the cause, else nothing said.
struct NoDownload {
  std::optional<std::string> refused;
};

std::expected<Download, NoDownload> fetch_to_temporary(const http::Client& client, const std::string& url,
                                                       const fs::path& media_folder) {
  auto file = StreamedFile::open(media_folder / "download");
  if (!file) return std::unexpected(NoDownload{});
  Download d{std::move(*file), {}, std::nullopt};
  bool write_failed = false;
  const http::BodySink sink = [&](const http::Response&, std::string_view bytes) {
    d.digest.update(bytes);
    if (!d.file.append(bytes)) {
      write_failed = true;
      return false;
    }
    return true;
  };
  http::Request request = http::Request::get(url);
  request.with_header("User-Agent", kBrowserAgent).with_header("Accept", kMediaAccept);
  // The address comes from the outside service's answer: public addresses only, judged on each connection (a name
  // that resolves to 10.0.0.1, a redirect to the hub or a cloud's metadata service is refused).
  http::ClientOptions options = client.options();
  std::optional<std::string> refused;
  options.peer_check = [&refused, check = http::public_peers_only(http::endpoints().media_stand_in)](
                           const http::PeerAddress& peer) {
    auto refusal = check(peer);
    if (refusal && !refused) refused = refusal;
    return refusal;
  };
  auto response = http::Client(std::move(options)).send(request, sink);
  if (!response) return std::unexpected(NoDownload{refused});
  if (write_failed || response->status < 200 || response->status > 299) return std::unexpected(NoDownload{});
  d.content_type = usable_content_type(response->header("Content-Type"));
  return d;
}

}  // namespace

std::optional<std::string> url_file_extension(std::string_view url) {
  std::string_view path = url.substr(0, url.find('?'));
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view ext = path.substr(dot + 1);
  if (ext.empty() || ext.size() > 5) return std::nullopt;
  return unicode::to_lower_full(ext);
}

std::string media_kind_for_url(std::string_view url) {
  const auto ext = url_file_extension(url);
  if (!ext) return "image";
  if (*ext == "webm" || *ext == "mp4" || *ext == "m4v" || *ext == "mov") return "video";
  if (*ext == "gif") return "gif";
  return "image";
}

std::string stored_media_extension(std::string_view url, std::optional<std::string_view> content_type) {
  if (auto ext = url_file_extension(url);
      ext && std::find(kMediaExtensions.begin(), kMediaExtensions.end(), *ext) != kMediaExtensions.end())
    return *ext;
  return content_type ? extension_for_content_type(*content_type) : "bin";
}

std::optional<std::string> download_alert_media(const http::Client& client, const std::string& url,
                                                const fs::path& media_folder, DownloadedMedia& downloaded,
                                                ImportSummary& summary) {
  if (auto known = downloaded.find(url); known != downloaded.end()) return known->second;
  auto download = fetch_to_temporary(client, url, media_folder);
  if (!download) {
    ++summary.failed;
    if (download.error().refused) {
      // The streamer is told how many and why: an import that looks whole but plays no media is a puzzle.
      if (summary.refused++ == 0) summary.refused_reason = *download.error().refused;
    }
    return std::nullopt;
  }
  const std::string name =
      download->digest.finish_hex().substr(0, 16) + "." + stored_media_extension(url, download->content_type);
  const fs::path target = media_folder / name;
  auto created = download->file.link_new(target);
  std::error_code ec;
  // A file of that name from an earlier import stays as it is; anything but a plain file there is no media.
  if (!created || (!*created && !fs::is_regular_file(fs::symlink_status(target, ec)))) {
    ++summary.failed;
    return std::nullopt;
  }
  std::string stored = "media/" + name;
  ++summary.media;
  downloaded.emplace(url, stored);
  return stored;
}

}  // namespace gc::importer
