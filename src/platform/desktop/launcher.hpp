#pragma once
// Starting desktop helpers (the opener, the file manager) that must outlive glowcast: an argument vector, never a
// shell, in a session of their own, not waited for.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace gc::desktop {

// Starts argv[0] (looked up in PATH) with the rest as its arguments and returns once it runs. It inherits no
// descriptor but /dev/null as its standard streams, runs in a session of its own and is never ended at exit; a later
// launch reaps it once it has ended. Error: the program cannot be started ("xdg-open: No such file or directory").
[[nodiscard]] Result<void> launch_detached(const std::vector<std::string>& argv);

// The same, but waits up to `limit` for the program to end and answers its exit status (0 for success); nothing when
// it still runs after the limit (an opener that waits for the browser it started), and it is left running. Errors as
// launch_detached.
[[nodiscard]] Result<std::optional<int>> launch_and_watch(const std::vector<std::string>& argv,
                                                          std::chrono::milliseconds limit);

// True when `text` holds a byte below 0x20 or 0x7f: such text never reaches an opener (S7).
[[nodiscard]] bool has_control_character(std::string_view text);

}  // namespace gc::desktop
