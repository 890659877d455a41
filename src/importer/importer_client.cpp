/*
 * Supplies what the import steps have in common: an HTTP client configured from the import's
 * options, the places inside the import folder, and the pieces of text used in HTTP error
 * messages. The functions keep no state between calls, so the steps may use them in whatever order
 * they need.
 */
#include "importer/importer_client.hpp"

#include "base/files.hpp"
#include "base/utf8_sequence.hpp"

namespace gc::importer {

namespace fs = std::filesystem;

http::Client make_importer_client(const ImportOptions& options) {
  http::ClientOptions o;
  o.user_agent = "glowcast-importer/0.1";
  o.total_timeout = options.timeout;
  // The connect limit is lowered to the whole request's limit when that is shorter: with a timeout
  // of 50 ms, connecting may not take longer than 50 ms either. A longer timeout leaves the
  // client's own connect default in place.
  o.connect_timeout = std::min(o.connect_timeout, options.timeout);
  o.max_redirects = 10;
  // The media limit holds for each response read through this client, so an API document is
  // bounded by it as well as a picture or sound.
  o.max_body_bytes = options.max_media_bytes;
  return http::Client(o);
}

fs::path import_alerts_path(const fs::path& import_folder) { return import_folder / "alerts.json"; }

Result<fs::path> create_media_folder(const fs::path& import_folder) {
  fs::path media = import_folder / "media";
  // The error names the media folder itself, even when it was a parent that could not be created.
  if (!create_folders(media)) return fail("creating " + media.string());
  return media;
}

namespace {

// The phrase comes from this table and not from the server's status line, so the same code gives
// the same error text whichever service answered. The results are string literals that nobody has
// to free.
const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // Codes outside the table, such as 299 or 599, end here, so the caller has a string to append
    // for whatever number arrives.
    default: return "<unknown status code>";
  }
}

}  // namespace

std::string status_with_reason(int status) { return std::to_string(status) + " " + reason_phrase(status); }

// Whether to shorten is decided by bytes, but the shortened text is counted in characters, so a
// multi-byte character is never split. An ASCII body of 300 bytes gives its first 200 characters
// and the ellipsis; one of exactly 200 bytes passes whole, with no ellipsis.
std::string body_excerpt(std::string_view body) {
  constexpr std::size_t kLimit = 200;
  std::string text;
  text.reserve(body.size());
  std::size_t characters = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  const auto* end = p + body.size();
  const bool cut = body.size() > kLimit;
  while (p < end && (!cut || characters < kLimit)) {
    const utf8::Sequence s = utf8::sequence_at(p, end);
    if (s.valid) {
      text.append(reinterpret_cast<const char*>(p), s.length);
      p += s.length;
    } else {
      // One replacement character for a bad lead byte and the continuation bytes that follow it.
      text += "\xEF\xBF\xBD";
      // Starting at 1 consumes at least the bad byte itself, so the loop moves forward on
      // ill-formed input too.
      std::size_t skip = 1;
      while (skip < s.length && utf8::is_continuation(p[skip])) ++skip;
      p += skip;
    }
    // A replacement character uses up one of the 200 just as a valid character does.
    ++characters;
  }
  if (cut) text += "\xE2\x80\xA6";
  return text;
}

}  // namespace gc::importer
