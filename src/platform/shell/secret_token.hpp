#pragma once
// Per-run secrets of the shell (the browser backend's URL token, the native pages' call secret).

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::platform::shell {

// `bytes` bytes from the system's random source, as lower-case hex (base/random.hpp's random_hex, which does not
// fail once the kernel source is seeded).
[[nodiscard]] Result<std::string> random_hex_token(std::size_t bytes);

// Compares without an early exit, so the time taken says nothing about where the texts differ.
[[nodiscard]] bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace gc::platform::shell
