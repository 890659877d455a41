#include "platform/local_http/request.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/ascii_case.hpp"
#include "base/percent_encoding.hpp"


namespace gc::platform::local_http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  const bool whole = percent_decode_strict(text, out);
  // The first fault names the refusal: a NUL decoded before a malformed escape is the one reported.
  if (out.find('\0') != std::string::npos) return fail("NUL in address");
  if (!whole) return fail("malformed escape in address");
  return out;
}

std::vector<std::string_view> request_line_words(std::string_view request) {
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && space(line[i])) ++i;
    std::size_t j = i;
    while (j < line.size() && !space(line[j])) ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

std::vector<QueryPair> query_pairs(std::string_view query) {
  std::vector<QueryPair> pairs;
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    pairs.push_back({piece.substr(0, eq), eq == std::string_view::npos ? std::nullopt
                                                                        : std::optional(piece.substr(eq + 1))});
    if (amp == std::string_view::npos) return pairs;
    query.remove_prefix(amp + 1);
  }
}

std::string_view HttpRequest::header(std::string_view name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string_view() : std::string_view(it->second);
}

std::string HttpRequest::query_value(std::string_view key) const {
  if (query.empty()) return {};
  for (const QueryPair& pair : query_pairs(query)) {
    if (pair.key != key) continue;
    std::string decoded;
    if (!pair.value || !percent_decode_strict(*pair.value, decoded, PlusSign::space)) return {};
    return decoded.find('\0') == std::string::npos ? decoded : std::string();
  }
  return {};
}

bool HttpRequestParser::fail_with(int status, std::string reason) {
  state_ = State::failed;
  error_status_ = status;
  error_ = std::move(reason);
  return false;
}

bool HttpRequestParser::take_request_line(std::string_view line) {
  auto sp1 = line.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return fail_with(400, "malformed request line");
  std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                   version = line.substr(sp2 + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), [](unsigned char c) { return is_token_char(c); }))
    return fail_with(400, "malformed method");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail_with(505, "unsupported HTTP version");
  if (target.empty() || target[0] != '/') return fail_with(400, "malformed request target");
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7f) return fail_with(400, "malformed request target");
  request_.method = std::string(method);
  request_.target = std::string(target);
  auto q = target.find('?');
  request_.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) request_.query = std::string(target.substr(q + 1));
  state_ = State::headers;
  return true;
}

bool HttpRequestParser::take_header(std::string_view line) {
  if (request_.headers.size() >= limits_.header_count) return fail_with(431, "too many header fields");
  auto colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return fail_with(400, "malformed header field");
  std::string_view name = line.substr(0, colon);
  if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_token_char(c); }))
    return fail_with(400, "malformed header field");
  std::string_view value = trim(line.substr(colon + 1));
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return fail_with(400, "malformed header value");
  std::string key = ascii_lower(name);
  if (key == "content-length" && request_.headers.contains(key)) return fail_with(400, "repeated Content-Length");
  if (key == "host" && request_.headers.contains(key)) return fail_with(400, "repeated Host");
  request_.headers.emplace(std::move(key), std::string(value));
  return true;
}

bool HttpRequestParser::end_of_headers() {
  if (!request_.header("transfer-encoding").empty()) return fail_with(501, "transfer codings are not supported");
  auto length = request_.header("content-length");
  if (!length.empty()) {
    std::size_t n = 0;
    auto [p, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (ec != std::errc() || p != length.data() + length.size()) return fail_with(400, "malformed Content-Length");
    if (n > limits_.body) return fail_with(413, "request body too large");
    body_expected_ = n;
  }
  state_ = body_expected_ ? State::body : State::complete;
  return true;
}

std::size_t HttpRequestParser::feed(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && !done() && !(stop_at_body_ && state_ == State::body)) {
    if (state_ == State::body) {
      std::size_t take = std::min(body_expected_ - request_.body.size(), bytes.size() - used);
      request_.body.append(bytes.substr(used, take));
      used += take;
      if (request_.body.size() == body_expected_) state_ = State::complete;
      continue;
    }
    char c = bytes[used++];
    if (c != '\n') {
      line_ += c;
      std::size_t cap = state_ == State::request_line ? limits_.request_line : limits_.header_block;
      std::size_t size = state_ == State::request_line ? line_.size() : header_bytes_ + line_.size();
      if (size > cap)
        fail_with(state_ == State::request_line ? 414 : 431,
                  state_ == State::request_line ? "request line too long" : "header block too large");
      continue;
    }
    if (line_.empty() || line_.back() != '\r') {
      fail_with(400, "line not ended by CRLF");
      continue;
    }
    line_.pop_back();
    std::string line = std::move(line_);
    line_.clear();
    if (state_ == State::request_line) {
      take_request_line(line);
    } else if (line.empty()) {
      end_of_headers();
    } else {
      header_bytes_ += line.size() + 2;
      take_header(line);
    }
  }
  return used;
}

bool StrictHeadReader::complete() const {
  const auto s = parser_.state();
  return s == HttpRequestParser::State::complete || s == HttpRequestParser::State::body;
}

std::span<const std::string> StrictHeadReader::hosts() const {
  hosts_.clear();
  if (parser_.request().headers.contains("host")) hosts_.emplace_back(parser_.request().header("host"));
  return hosts_;
}

Refusal StrictHeadReader::refusal() const {
  return {parser_.error_status(), std::string(reason_phrase(parser_.error_status())), parser_.error()};
}

}  // namespace gc::platform::local_http
