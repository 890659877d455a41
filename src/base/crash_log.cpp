#include "base/crash_log.hpp"

#include <atomic>
#include <cstdio>
#include <set>
#include <utility>
#include <mutex>
#include <system_error>

#include "base/json.hpp"
#include "base/line_log.hpp"

namespace gc {

namespace fs = std::filesystem;

namespace {

// One lock for every crash log of the process: append and trim of the same file never interleave.
std::mutex& crash_log_lock() {
  static std::mutex lock;
  return lock;
}

std::atomic<const CrashLog*> g_process_log{nullptr};

}  // namespace

std::string crash_log_line(std::string_view source, std::string_view msg, int64_t unix_ms) {
  // Bytes that are not UTF-8 stay as they are here: the JSON writer puts U+FFFD in their place.
  json::Value entry = json::Value::object();
  entry["msg"] = std::string(msg);
  entry["source"] = std::string(source);
  entry["ts"] = unix_ms < 0 ? int64_t{0} : unix_ms;
  return json::write_json_compact(entry);
}

CrashLog::CrashLog(fs::path path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

void CrashLog::append(std::string_view source, std::string_view msg) const noexcept {
  try {
    std::error_code ec;
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
    const std::string line = crash_log_line(source, msg, clock_.unix_ms());

    std::lock_guard guard(crash_log_lock());
    append_line_capped(path_, line, {kCrashLogTrimAbove, kCrashLogKeepLines});
  } catch (...) {
    // Losing an entry is the only failure mode; the caller may be in the middle of a panic.
  }
}

bool set_crash_log_path(const fs::path& path, const Clock& clock) {
  if (g_process_log.load(std::memory_order_acquire) != nullptr) return false;
  // Lives for the whole process: the panic hook may use it until the very end.
  auto* log = new CrashLog(path, clock);
  const CrashLog* expected = nullptr;
  if (!g_process_log.compare_exchange_strong(expected, log, std::memory_order_acq_rel)) {
    delete log;
    return false;
  }
  return true;
}

const CrashLog* process_crash_log() { return g_process_log.load(std::memory_order_acquire); }

void append_crash_log(std::string_view source, std::string_view msg) noexcept {
  if (const CrashLog* log = process_crash_log()) log->append(source, msg);
}

void report_once(std::string_view source, std::string_view msg) noexcept {
  try {
    static std::mutex mu;
    static std::set<std::pair<std::string, std::string>> told;
    {
      std::lock_guard lock(mu);
      if (!told.emplace(std::string(source), std::string(msg)).second) return;
    }
    append_crash_log(source, msg);
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(source.size()), source.data(), static_cast<int>(msg.size()),
                 msg.data());
  } catch (...) {
    // Out of memory while reporting: the report is lost, the worker goes on.
  }
}

}  // namespace gc
