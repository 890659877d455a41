/*
 * Reads an HTTP request head from bytes that arrive in pieces of any size. Bytes gather in one
 * line buffer until a line feed, then the line goes to the request-line or header-line reader,
 * which fills the head and moves the state on. A blank line, or the end of the stream, completes
 * the head; the first error ends it for good. The reader for the server core wraps this parser and
 * turns its error into an HTTP answer or into none.
 */
#include "server/http_request.hpp"

#include "base/ascii_case.hpp"
#include "base/percent_encoding.hpp"
#include "base/white_space.hpp"
#include "server/text.hpp"

namespace gc::server {

std::string_view head_error_name(HeadError e) {
  switch (e) {
    case HeadError::closed_before_request: return "closed before request";
    case HeadError::invalid_utf8: return "invalid UTF-8 in request head";
    case HeadError::request_line_too_long: return "request line too long";
    case HeadError::header_line_too_long: return "header line too long";
    case HeadError::header_section_too_large: return "header section too large";
    case HeadError::too_many_header_lines: return "too many header lines";
    case HeadError::read_failed: return "read failed";
    case HeadError::timed_out: return "timed out";
    case HeadError::transfer_coding: return "transfer codings are not supported";
    case HeadError::unsupported_version: return "unsupported HTTP version";
    case HeadError::space_before_colon: return "malformed header field";
    case HeadError::repeated_content_length: return "repeated Content-Length";
  }
  return "unknown";
}

// Stops by itself at the end of the head or at an error, so a return below the input's size marks
// where the body begins.
std::size_t RequestHeadParser::feed(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && (state_ == State::request_line || state_ == State::header_lines)) {
    const std::size_t cap = state_ == State::request_line ? limits_.max_request_line : limits_.max_header_line;
    // The cap covers what earlier calls left in the buffer and includes the line feed: with 8191
    // of 8192 bytes held, room is 1 and the next byte must be the line feed.
    const std::size_t room = cap - line_.size();
    const std::string_view rest = bytes.substr(used);
    const std::size_t lf = rest.substr(0, room).find('\n');
    any_byte_ = true;
    if (lf == std::string_view::npos) {
      if (rest.size() >= room) {
        fail(state_ == State::request_line ? HeadError::request_line_too_long : HeadError::header_line_too_long);
        return used + room;
      }
      line_.append(rest);
      used = bytes.size();
      break;
    }
    line_.append(rest.substr(0, lf + 1));
    used += lf + 1;
    take_line();
  }
  return used;
}

// A request line cut off by the end of the stream still counts, and completes the head without
// headers; only a stream without a single byte is an error.
void RequestHeadParser::finish() {
  if (state_ == State::request_line) {
    if (!any_byte_) {
      fail(HeadError::closed_before_request);
      return;
    }
    take_line();
    if (state_ == State::header_lines) state_ = State::complete;
  } else if (state_ == State::header_lines) {
    if (!line_.empty()) take_line();
    if (state_ == State::header_lines) state_ = State::complete;
  }
}

// The first error stays, and a head that is already complete can no longer fail.
void RequestHeadParser::fail(HeadError e) {
  if (state_ == State::complete || state_ == State::failed) return;
  state_ = State::failed;
  error_ = e;
}

void RequestHeadParser::take_line() {
  // The buffer is emptied before the line is read, so the next line starts clean whatever this one
  // leads to.
  std::string line = std::move(line_);
  line_.clear();
  if (!is_valid_utf8(line)) {
    fail(HeadError::invalid_utf8);
    return;
  }
  if (state_ == State::request_line) {
    take_request_line(line);
    // Moves on only if the request line was accepted; otherwise this would overwrite the failed
    // state.
    if (state_ == State::request_line) state_ = State::header_lines;
  } else {
    take_header_line(line);
  }
}

void RequestHeadParser::take_request_line(std::string_view line) {
  const auto words = unicode::split_at_white_space(line);
  if (!words.empty()) head_.method = std::string(words[0]);
  if (words.size() > 1) head_.target = std::string(words[1]);
  head_.path = decode_request_path(head_.target);
  // A request line without a version is served as it stands; a version must be one this reader speaks.
  if (words.size() > 2 && words[2] != "HTTP/1.1" && words[2] != "HTTP/1.0") fail(HeadError::unsupported_version);
}

void RequestHeadParser::take_header_line(std::string_view line) {
  // The line still carries its line ending here, so the test trims first. The blank line does not
  // count towards the caps below.
  if (unicode::trim_end(line).empty()) {
    state_ = State::complete;
    return;
  }
  header_bytes_ += line.size();
  if (++header_lines_ > limits_.max_header_lines) {
    fail(HeadError::too_many_header_lines);
    return;
  }
  if (header_bytes_ > limits_.max_header_bytes) {
    fail(HeadError::header_section_too_large);
    return;
  }
  // Looks only at the byte before the first colon, so spaces further along in the value are fine.
  if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0 &&
                                                 (line[colon - 1] == ' ' || line[colon - 1] == '\t')) {
    fail(HeadError::space_before_colon);
    return;
  }
  if (starts_with_ignore_ascii_case(line, "transfer-encoding:")) {
    fail(HeadError::transfer_coding);
    return;
  }
  auto value_after = [&](std::string_view name) { return std::string(unicode::trim(line.substr(name.size()))); };
  if (starts_with_ignore_ascii_case(line, "range:")) {
    head_.range = value_after("range:");
  } else if (starts_with_ignore_ascii_case(line, "content-length:")) {
    // Two lengths let a proxy and the hub disagree on where the body ends; refuse rather than pick one.
    if (head_.content_length_seen) {
      fail(HeadError::repeated_content_length);
      return;
    }
    head_.content_length_seen = true;
    unsigned long long n = 0;
    // A length that does not parse counts as 0, but the line still counts as seen, so a second one
    // is refused.
    if (!parse_unsigned_decimal(value_after("content-length:"), n)) n = 0;
    head_.content_length = n > kBodyCap ? kBodyCap : n;
    head_.content_length_capped = n > kBodyCap;
  } else if (starts_with_ignore_ascii_case(line, "origin:")) {
    head_.origin = value_after("origin:");
  } else if (starts_with_ignore_ascii_case(line, "last-event-id:")) {
    head_.last_event_id = value_after("last-event-id:");
  } else if (starts_with_ignore_ascii_case(line, "host:")) {
    head_.hosts.push_back(value_after("host:"));
  }
}

// The default Refusal stands for no answer, both when there is no error and for errors that leave
// nobody to answer.
platform::local_http::Refusal HubHeadReader::refusal() const {
  const auto e = parser_.error();
  if (!e) return {};
  const std::string text(head_error_name(*e));
  switch (*e) {
    case HeadError::request_line_too_long: return {414, "URI Too Long", text};
    case HeadError::header_line_too_long:
    case HeadError::header_section_too_large:
    case HeadError::too_many_header_lines: return {431, "Request Header Fields Too Large", "request header fields too large"};
    case HeadError::transfer_coding: return {501, "Not Implemented", text};
    case HeadError::unsupported_version: return {505, "HTTP Version Not Supported", text};
    case HeadError::space_before_colon:
    case HeadError::repeated_content_length: return {400, "Bad Request", text};
    default: return {};  // unreadable or abandoned requests get no answer
  }
}

std::string decode_request_path(std::string_view target) {
  // Cuts at the question mark before decoding, so an encoded one stays part of the path:
  // "/a%3Fb?x=1" gives "/a?b".
  const std::size_t q = target.find('?');
  if (q != std::string_view::npos) target = target.substr(0, q);
  return unicode::to_valid_utf8(percent_decode(target));
}

}  // namespace gc::server
