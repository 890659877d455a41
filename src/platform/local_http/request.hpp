#pragma once
// The strict HTTP/1.1 request reader of the local servers other than the hub (the browser shell, the sign-in
// callbacks): an explicit state machine with hard caps, fed bytes as they arrive. Each refusal has its status and a
// named reason.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/local_http/server.hpp"

namespace gc::platform::local_http {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // target before "?"
  std::string query;   // after "?", without it
  std::map<std::string, std::string, std::less<>> headers;  // names lower-cased; a repeated name keeps the first
  std::string body;

  [[nodiscard]] std::string_view header(std::string_view name) const;
  // The value of key=value in the query, percent-decoded; empty when absent or malformed.
  [[nodiscard]] std::string query_value(std::string_view key) const;
};

struct HttpLimits {
  std::size_t request_line = 8 * 1024;
  std::size_t header_block = 32 * 1024;
  std::size_t header_count = 100;
  std::size_t body = 16 * 1024 * 1024;
};

class HttpRequestParser {
 public:
  enum class State { request_line, headers, body, complete, failed };

  // `stop_at_body`: feeding ends at the end of the head, the body is left to the caller.
  explicit HttpRequestParser(HttpLimits limits = {}, bool stop_at_body = false)
      : limits_(limits), stop_at_body_(stop_at_body) {}

  // Consumes bytes; returns how many were used (bytes after a complete request are left alone).
  std::size_t feed(std::string_view bytes);
  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] bool done() const { return state_ == State::complete || state_ == State::failed; }
  // After failure: the status to answer with and the reason.
  [[nodiscard]] int error_status() const { return error_status_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] HttpRequest& request() { return request_; }
  [[nodiscard]] const HttpRequest& request() const { return request_; }
  [[nodiscard]] std::size_t body_length() const { return body_expected_; }

 private:
  bool fail_with(int status, std::string reason);
  bool take_request_line(std::string_view line);
  bool take_header(std::string_view line);
  bool end_of_headers();

  HttpLimits limits_;
  bool stop_at_body_ = false;
  State state_ = State::request_line;
  std::string line_;
  std::size_t header_bytes_ = 0;
  std::size_t body_expected_ = 0;
  HttpRequest request_;
  int error_status_ = 0;
  std::string error_;
};

// %XX decoding; a malformed escape or a NUL byte is an error.
[[nodiscard]] Result<std::string> percent_decode(std::string_view text);

// The words of a request's first line (up to the first line feed, a final CR dropped), split at runs of space, tab,
// CR, form feed and vertical tab: method, target and version, as many as were sent.
[[nodiscard]] std::vector<std::string_view> request_line_words(std::string_view request);

// The "&"-separated pairs of a query in the order sent, empty pieces included; `value` is absent without a "=".
struct QueryPair {
  std::string_view key;
  std::optional<std::string_view> value;
};
[[nodiscard]] std::vector<QueryPair> query_pairs(std::string_view query);

// The strict reader as the server core uses it: it stops at the end of the head (the core reads the body), and a
// request whose time runs out is answered 408.
class StrictHeadReader final : public HeadReader {
 public:
  explicit StrictHeadReader(HttpLimits limits = {}) : parser_(limits, true) {}
  std::size_t feed(std::string_view bytes) override { return parser_.feed(bytes); }
  void finish() override {}  // an unfinished head is closed without an answer
  [[nodiscard]] bool complete() const override;
  [[nodiscard]] bool failed() const override { return parser_.state() == HttpRequestParser::State::failed; }
  [[nodiscard]] Refusal refusal() const override;
  [[nodiscard]] Refusal timed_out() const override { return {408, "Request Timeout", "request timed out"}; }
  [[nodiscard]] std::span<const std::string> hosts() const override;
  [[nodiscard]] std::uint64_t body_length() const override { return parser_.body_length(); }
  [[nodiscard]] HttpRequest& request() { return parser_.request(); }

 private:
  HttpRequestParser parser_;
  mutable std::vector<std::string> hosts_;  // the one Host line (a repeated one is refused)
};

}  // namespace gc::platform::local_http
