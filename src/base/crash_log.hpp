#pragma once
// The append-only diagnostic file imported/crash-log.jsonl: one compact JSON object per line with the keys
// msg, source and ts (Unix ms), cut back to its last 500 lines once it grows past 200,000 bytes.
//
// The log writes whatever its callers give it. Callers must never pass tokens, passwords, webhook addresses or
// other secrets in `msg`; error texts of remote calls name scheme and host only.
//
// Appends and trims of every CrashLog in the process run under one lock, so a trim never drops a line that
// another thread appended meanwhile. Nothing here throws: a missing or read-only folder only loses entries.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.hpp"

namespace gc {

// Trimming starts when the file is larger than this after an append.
inline constexpr uintmax_t kCrashLogTrimAbove = 200'000;
inline constexpr size_t kCrashLogKeepLines = 500;

// One entry as written, without the final line feed: {"msg":...,"source":...,"ts":...}. A clock earlier than
// 1970 gives ts 0; bytes that are not UTF-8 become U+FFFD so the line always stays valid JSON.
[[nodiscard]] std::string crash_log_line(std::string_view source, std::string_view msg, int64_t unix_ms);

// A crash log at a fixed path. The process-wide log below is one of these; tests make their own.
class CrashLog {
 public:
  explicit CrashLog(std::filesystem::path path, const Clock& clock = system_clock());
  void append(std::string_view source, std::string_view msg) const noexcept;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  const Clock& clock_;
};

// Sets the process's crash-log path (data root/imported/crash-log.jsonl at start-up). Only the first call takes
// effect; later calls are ignored. Returns true when this call set it.
bool set_crash_log_path(const std::filesystem::path& path, const Clock& clock = system_clock());

// The process's crash log, or nullptr before start-up has set the path.
[[nodiscard]] const CrashLog* process_crash_log();

// Appends to the process's crash log; does nothing until the path is set. Callable from any thread, at any time,
// including while a panic is being reported.
void append_crash_log(std::string_view source, std::string_view msg) noexcept;

// For a worker that retries the same failing thing (a missing display or sound server): the first time `source`
// reports `msg` in this run it goes to the crash log and standard error ("<source>: <msg>"); later repeats do not.
void report_once(std::string_view source, std::string_view msg) noexcept;

}  // namespace gc
