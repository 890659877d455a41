#pragma once
// Thread names as the program knows them. Linux caps the kernel's thread name at 15 bytes, so the full name is kept
// in a thread-local and the OS name (seen in debuggers and `top`) gets a truncated copy.

#include <string>
#include <string_view>

namespace gc {

// Names the calling thread. Call it first thing in a thread body.
void set_current_thread_name(std::string_view name);

// The calling thread's full name; "main" on the process's initial thread when no other name was set; empty when
// the thread was never named.
[[nodiscard]] std::string current_thread_name();

// The longest prefix of `name` that fits the OS limit (15 bytes) without cutting a UTF-8 sequence.
[[nodiscard]] std::string os_thread_name(std::string_view name);

}  // namespace gc
