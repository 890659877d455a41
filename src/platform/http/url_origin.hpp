#pragma once
// The part of an address that error texts may show: scheme, host and an explicit port. Paths, queries, fragments
// and user information can carry tokens or webhook secrets, so they never reach a message.

#include <string>
#include <string_view>

namespace gc::http {

// "https://user:pw@api.example.com:8443/a/b?token=x#f" -> "https://api.example.com:8443".
// An address without "://" keeps its leading authority only ("example.com/x?y" -> "example.com").
[[nodiscard]] std::string url_origin(std::string_view url);

}  // namespace gc::http
