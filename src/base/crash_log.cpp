#include "base/crash_log.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/files.hpp"
#include "base/json.hpp"

namespace gc {

namespace fs = std::filesystem;

namespace {

// One lock for every crash log of the process: append and trim of the same file never interleave.
std::mutex& crash_log_lock() {
  static std::mutex lock;
  return lock;
}

std::atomic<const CrashLog*> g_process_log{nullptr};

// Cuts the file back to its last lines. Works on bytes: a line that is not UTF-8 is kept as it is.
void trim(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return;
  std::string_view text = *bytes;
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const size_t first = lines.size() > kCrashLogKeepLines ? lines.size() - kCrashLogKeepLines : 0;
  std::string out;
  for (size_t i = first; i < lines.size(); ++i) {
    out.append(lines[i]);
    out += '\n';
  }
  (void)write_file_atomic(path, out);
}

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
    std::string line = crash_log_line(source, msg, clock_.unix_ms());
    line += '\n';

    std::lock_guard guard(crash_log_lock());
    int fd;
    do {
      fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      // One write of the whole line: other processes appending to the same file never split it.
      ssize_t n;
      do {
        n = ::write(fd, line.data(), line.size());
      } while (n < 0 && errno == EINTR);
      ::close(fd);
    }
    const uintmax_t size = fs::file_size(path_, ec);
    if (ec || size <= kCrashLogTrimAbove) return;
    trim(path_);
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

}  // namespace gc
