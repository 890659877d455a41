#pragma once
// Opening an address in the streamer's default browser (the device sign-in's verification page).

#include <string_view>

#include "base/result.hpp"

namespace gc::listener {

// Hands the whole address to xdg-open as one argument (never a shell). Errors: "only http(s) URLs can be opened"
// when it does not begin with "http://" or "https://", "refusing to open an address with control characters",
// or the system's text when the opener cannot be started. Does not wait for the browser.
[[nodiscard]] Result<void> open_external(std::string_view url);

}  // namespace gc::listener
