#pragma once
// HTTP/1.1 request reader for the browser backend: an explicit state machine with hard caps, fed bytes as they
// arrive. Each refusal has its status and a named reason.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace gc::platform::shell {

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

  explicit HttpRequestParser(HttpLimits limits = {}) : limits_(limits) {}

  // Consumes bytes; returns how many were used (bytes after a complete request are left alone).
  std::size_t feed(std::string_view bytes);
  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] bool done() const { return state_ == State::complete || state_ == State::failed; }
  // After failure: the status to answer with and the reason.
  [[nodiscard]] int error_status() const { return error_status_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] HttpRequest& request() { return request_; }

 private:
  bool fail_with(int status, std::string reason);
  bool take_request_line(std::string_view line);
  bool take_header(std::string_view line);
  bool end_of_headers();

  HttpLimits limits_;
  State state_ = State::request_line;
  std::string line_;
  std::size_t header_bytes_ = 0;
  std::size_t body_expected_ = 0;
  HttpRequest request_;
  int error_status_ = 0;
  std::string error_;
};

// S1: Host names a loopback host: 127.0.0.1, localhost, a name ending in ".localhost", or [::1]; any port.
[[nodiscard]] bool is_loopback_host(std::string_view host_header);

}  // namespace gc::platform::shell
