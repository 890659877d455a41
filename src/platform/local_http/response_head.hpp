#pragma once
// The head of an answer of the local servers: the status line, the fields in the order they are added, the blank
// line. Names and values go out as given (the callers' texts are fixed; none holds a line break).
//   ResponseHead(200).field("Content-Type", "text/plain").field("Content-Length", body.size()).finish(body)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gc::platform::local_http {

class ResponseHead {
 public:
  // "HTTP/1.1 <status> <reason>", with the standard reason (reason_phrase) or the one given.
  explicit ResponseHead(int status);
  ResponseHead(int status, std::string_view reason);

  ResponseHead& field(std::string_view name, std::string_view value);
  ResponseHead& field(std::string_view name, std::uint64_t value);
  // The field only when there is a value.
  ResponseHead& field_if(std::string_view name, const std::optional<std::string>& value);

  // The head with its closing blank line, then `after` (a body, or the first bytes of a stream). Call once.
  [[nodiscard]] std::string finish(std::string_view after = {});

 private:
  std::string text_;
};

}  // namespace gc::platform::local_http
