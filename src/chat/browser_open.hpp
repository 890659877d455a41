#pragma once
// Opens an address in the user's browser (xdg-open, argument vector only).

#include <string_view>

#include "base/result.hpp"

namespace gc::chat {

// Errors: "only http(s) URLs can be opened" (also for addresses with control characters), "could not open the
// browser: <why>".
[[nodiscard]] Result<void> open_in_browser(std::string_view url);

}  // namespace gc::chat
