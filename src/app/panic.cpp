/*
 * Turns fatal errors and escaped exceptions into a crash-log entry and a report on standard error.
 * fatal and catch_panic go through raise_panic, which writes the entry only once
 * install_panic_hook has run; std::terminate reaches on_terminate, which records and then hands
 * over to the earlier handler.
 */
#include "app/panic.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/crash_log.hpp"
#include "base/thread_name.hpp"

namespace gc::app {

namespace {

std::atomic<bool> g_hook_installed{false};
std::terminate_handler g_previous_terminate = nullptr;
// Set while this thread is reporting, so a failure inside the report cannot loop back into it.
thread_local bool t_reporting = false;

// Source paths are reported relative to the source tree ("src/app/data_root.cpp").
std::string display_file(std::string_view file) {
#ifdef GC_APP_SOURCE_ROOT
  // The closing slash keeps a neighbouring folder whose name merely begins like the root from
  // matching.
  constexpr std::string_view root = GC_APP_SOURCE_ROOT "/";
  if (file.starts_with(root)) file.remove_prefix(root.size());
#endif
  // A compiler cache that rewrites absolute paths leaves them relative to the build folder ("../src/app/x.cpp").
  while (file.starts_with("../")) file.remove_prefix(3);
  return std::string(file);
}

void print_report(const std::string& message) noexcept {
  std::fprintf(stderr, "glowcast panicked: %s\n", message.c_str());
  std::fflush(stderr);
}

// Exceptions are swallowed because one leaving a noexcept function would call std::terminate in
// the middle of the report.
void record(const PanicInfo& info) noexcept {
  try {
    append_crash_log("panic", panic_message(info, current_thread_name()));
  } catch (...) {
  }
}

// The flag is not lowered again, since the process ends here. The abort covers a missing earlier
// handler or one that returns.
[[noreturn]] void on_terminate() {
  if (!t_reporting) {
    t_reporting = true;
    record(panic_info_from(std::current_exception()));
  }
  // The runtime's handler prints what was thrown and aborts.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

std::string panic_message(const PanicInfo& info, std::string_view thread_name) {
  std::string out = "[";
  out += thread_name.empty() ? std::string_view("unnamed") : thread_name;
  out += "] ";
  out += info.file;
  out += ':';
  out += std::to_string(info.line);
  out += " - ";
  out += info.payload ? *info.payload : std::string("panic");
  return out;
}

PanicInfo panic_info_from(std::exception_ptr error) {
  PanicInfo info{"unknown", 0, std::nullopt};
  // Rethrowing a null exception_ptr is undefined, and std::terminate can be called with no
  // exception active.
  if (!error) return info;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    info.payload = e.what();
  } catch (const std::string& s) {
    info.payload = s;
  } catch (const char* s) {
    if (s) info.payload = s;
  } catch (...) {
  }
  return info;
}

void install_panic_hook() {
  bool expected = false;
  // Only the first caller goes on. A second set_terminate would return on_terminate itself as the
  // previous handler, and it would then call itself without end.
  if (!g_hook_installed.compare_exchange_strong(expected, true)) return;
  g_previous_terminate = std::set_terminate(on_terminate);
}

bool panic_hook_installed() { return g_hook_installed.load(); }

void report_panic(const PanicInfo& info) noexcept {
  if (t_reporting) return;
  t_reporting = true;
  record(info);
  // Building the message allocates and may throw, so it is guarded apart from the record already
  // made.
  try {
    print_report(panic_message(info, current_thread_name()));
  } catch (...) {
  }
  t_reporting = false;
}

void raise_panic(const PanicInfo& info) noexcept {
  if (panic_hook_installed()) {
    report_panic(info);
    return;
  }
  try {
    print_report(panic_message(info, current_thread_name()));
  } catch (...) {
  }
}

void fatal(std::string_view msg, std::source_location where) {
  raise_panic(PanicInfo{display_file(where.file_name()), static_cast<uint32_t>(where.line()), std::string(msg)});
  std::abort();
}

bool catch_panic(const std::function<void()>& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    // Runs inside the handler because std::current_exception is null once the handler is left.
    raise_panic(panic_info_from(std::current_exception()));
    return false;
  }
}

}  // namespace gc::app
