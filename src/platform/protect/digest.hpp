#pragma once
// SHA-256 of bytes as lower-case hex (download checks, names tied to a file's content).

#include <string>
#include <string_view>

namespace gc::platform {

[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace gc::platform
