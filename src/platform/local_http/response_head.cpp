#include "platform/local_http/response_head.hpp"

#include "platform/local_http/server.hpp"

namespace gc::platform::local_http {

ResponseHead::ResponseHead(int status) : ResponseHead(status, reason_phrase(status)) {}

ResponseHead::ResponseHead(int status, std::string_view reason) {
  text_.reserve(192);
  text_.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason).append("\r\n");
}

ResponseHead& ResponseHead::field(std::string_view name, std::string_view value) {
  text_.append(name).append(": ").append(value).append("\r\n");
  return *this;
}

ResponseHead& ResponseHead::field(std::string_view name, std::uint64_t value) {
  return field(name, std::string_view(std::to_string(value)));
}

ResponseHead& ResponseHead::field_if(std::string_view name, const std::optional<std::string>& value) {
  return value ? field(name, std::string_view(*value)) : *this;
}

std::string ResponseHead::finish(std::string_view after) {
  text_.append("\r\n").append(after);
  return std::move(text_);
}

}  // namespace gc::platform::local_http
