#pragma once
// Panics: unrecoverable errors on any thread. Three paths reach the crash log (source "panic") before the usual
// report on standard error:
//   - fatal(msg): an explicit stop with a message (failed checks, folders that must exist);
//   - an exception escaping a thread body run through catch_panic / spawn_supervised (the thread ends, the
//     process goes on);
//   - std::terminate (an exception escaping any other thread, or main), through the handler install_panic_hook sets.
// Until install_panic_hook has run, panics get only the report on standard error.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace gc::app {

struct PanicInfo {
  std::string file;                    // source file of the panic; "unknown" for exceptions (they carry none)
  uint32_t line = 0;                   // its line; 0 when unknown
  std::optional<std::string> payload;  // the message when the panic carried text
};

// "[" thread "] " file ":" line " - " payload; the thread is "unnamed" when empty, the payload "panic" when absent.
[[nodiscard]] std::string panic_message(const PanicInfo& info, std::string_view thread_name);

// Panic information for an exception: what() of a std::exception, the text of a thrown string, else no payload.
[[nodiscard]] PanicInfo panic_info_from(std::exception_ptr error);

// Installs the process-wide hook: from now on every panic is recorded in the crash log. The terminate handler in
// place before (the runtime's default report) still runs after the record. A second call does nothing.
void install_panic_hook();

[[nodiscard]] bool panic_hook_installed();

// The hook itself: records the panic of the calling thread in the crash log, then prints the report on standard
// error. Never throws.
void report_panic(const PanicInfo& info) noexcept;

// Reports a panic through the hook when installed, otherwise only on standard error.
void raise_panic(const PanicInfo& info) noexcept;

// Reports `msg` as a panic at the caller's location and ends the process (abort).
[[noreturn]] void fatal(std::string_view msg, std::source_location where = std::source_location::current());

// Runs `body`, turning an escaping exception into a reported panic. Returns false when `body` panicked, so a
// supervisor can add its own line and restart.
bool catch_panic(const std::function<void()>& body) noexcept;

}  // namespace gc::app
