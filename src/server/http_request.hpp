#pragma once
// The HTTP/1.1 request head reader: an explicit state machine over the bytes as they arrive, with hard caps on the
// request line, each header line, the header section and the number of header lines. Each refusal is a named error.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_http/server.hpp"

namespace gc::server {

inline constexpr std::uint64_t kBodyCap = 1'048'576;

struct RequestLimits {
  std::size_t max_request_line = 8192;    // bytes, line feed included
  std::size_t max_header_line = 8192;     // bytes, line feed included
  std::size_t max_header_bytes = 65536;   // the whole header section
  std::size_t max_header_lines = 100;
};

enum class HeadError {
  closed_before_request,  // the peer left before sending a byte
  invalid_utf8,           // the request line or a header line is not UTF-8
  request_line_too_long,
  header_line_too_long,
  header_section_too_large,
  too_many_header_lines,
  read_failed,
  timed_out,
  transfer_coding,        // Transfer-Encoding: the routes take fixed-length bodies only (501)
  unsupported_version,    // a version other than HTTP/1.0 or HTTP/1.1 (505)
  space_before_colon,     // "Name : value" (400)
  repeated_content_length,  // a second Content-Length line: which one frames the body is ambiguous (400)
};
[[nodiscard]] std::string_view head_error_name(HeadError e);

struct RequestHead {
  std::string method;                 // first word of the request line; empty when there is none
  std::string target = "/";           // second word; "/" when there is none
  std::string path;                   // target up to "?", percent-decoded, invalid UTF-8 replaced
  std::optional<std::string> range;   // last Range line, trimmed
  std::optional<std::string> origin;  // last Origin line, trimmed
  std::optional<std::string> last_event_id;  // last Last-Event-ID line, trimmed (an event stream's reconnect)
  std::uint64_t content_length = 0;   // capped at kBodyCap; 0 when missing or not a number
  bool content_length_capped = false; // the peer declared more than kBodyCap
  bool content_length_seen = false;   // a Content-Length line was read
  std::vector<std::string> hosts;     // every Host line, trimmed
};

class RequestHeadParser {
 public:
  enum class State { request_line, header_lines, complete, failed };

  explicit RequestHeadParser(RequestLimits limits = {}) : limits_(limits) {}

  // Consumes bytes up to the end of the head; returns how many were used (the rest belongs to the body).
  std::size_t feed(std::string_view bytes);
  // The stream ended: a partial line is taken as it is; the header section ends here.
  void finish();
  // A read failed or timed out.
  void fail(HeadError e);

  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] std::optional<HeadError> error() const { return error_; }
  [[nodiscard]] RequestHead& head() { return head_; }
  [[nodiscard]] const RequestHead& head() const { return head_; }

 private:
  void take_line();
  void take_request_line(std::string_view line);
  void take_header_line(std::string_view line);

  RequestLimits limits_;
  State state_ = State::request_line;
  std::optional<HeadError> error_;
  RequestHead head_;
  std::string line_;
  bool any_byte_ = false;
  std::size_t header_bytes_ = 0;
  std::size_t header_lines_ = 0;
};

// The hub's reader as the local server core uses it. Refusals: 414 and 431 at the caps, 501 for a transfer coding,
// 505 for another HTTP version, 400 for a space before a header's colon or a second Content-Length; unreadable heads get no answer.
class HubHeadReader final : public platform::local_http::HeadReader {
 public:
  explicit HubHeadReader(RequestLimits limits = {}) : parser_(limits) {}
  std::size_t feed(std::string_view bytes) override { return parser_.feed(bytes); }
  void finish() override { parser_.finish(); }
  [[nodiscard]] bool complete() const override { return parser_.state() == RequestHeadParser::State::complete; }
  [[nodiscard]] bool failed() const override { return parser_.state() == RequestHeadParser::State::failed; }
  [[nodiscard]] platform::local_http::Refusal refusal() const override;
  [[nodiscard]] std::span<const std::string> hosts() const override { return parser_.head().hosts; }
  [[nodiscard]] std::uint64_t body_length() const override { return parser_.head().content_length; }
  [[nodiscard]] RequestHead& head() { return parser_.head(); }

 private:
  RequestHeadParser parser_;
};

// target up to the first "?", "%XX" decoded byte by byte ("+" stays), invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string decode_request_path(std::string_view target);

}  // namespace gc::server
