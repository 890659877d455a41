#pragma once
// Threads whose failures are never silent: the body runs under the thread's name and an escaping exception is
// recorded as a panic (crash log, source "panic") instead of ending the process.

#include <functional>
#include <string>
#include <thread>

#include "base/result.hpp"

namespace gc::app {

// Starts a thread named `name` (the full name is kept by the program; the OS sees its first 15 bytes) that runs
// `body` under catch_panic. The caller joins or detaches the handle. Fails when the system cannot create a thread.
[[nodiscard]] Result<std::thread> spawn_supervised(std::string name, std::function<void()> body);

// The same for a thread nobody joins: it ends with its job, or with the process. The program's every other thread
// starts through one of these two.
[[nodiscard]] Result<void> spawn_detached(std::string name, std::function<void()> body);

}  // namespace gc::app
