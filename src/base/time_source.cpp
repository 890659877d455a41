/*
 * Routes time readings and sleeps through one installed source, or the system's clocks while the
 * installed pointer is null. A FileTimeSource reads its file again on each query, so its sleeps
 * end only when the file's monotonic value has advanced far enough.
 */
#include "base/time_source.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace gc {

namespace {

std::atomic<const TimeSource*>& installed() {
  static std::atomic<const TimeSource*> source{nullptr};
  return source;
}

}  // namespace

std::chrono::steady_clock::time_point SystemTimeSource::steady_now() const { return std::chrono::steady_clock::now(); }

std::int64_t SystemTimeSource::unix_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SystemTimeSource::sleep_for(std::chrono::milliseconds d) const { std::this_thread::sleep_for(d); }

FileTimeSource::FileTimeSource(std::filesystem::path path) : path_(std::move(path)) { (void)read(); }

FileTimeSource::Reading FileTimeSource::read() const {
  std::ifstream in(path_);
  long long wall = 0, steady = 0;
  // Both numbers must parse before either is stored, so a file holding only the first leaves the
  // last pair in force.
  if (in >> wall >> steady) {
    last_unix_.store(wall);
    last_steady_.store(steady);
  }
  return Reading{last_unix_.load(), last_steady_.load()};
}

std::chrono::steady_clock::time_point FileTimeSource::steady_now() const {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(read().steady_ms));
}

std::int64_t FileTimeSource::unix_ms() const { return read().unix_ms; }

void FileTimeSource::sleep_for(std::chrono::milliseconds d) const {
  // The deadline is in the file's time: at 5000 with `d` of 200, the wait ends once the file shows
  // 5200 or more.
  const auto until = steady_now() + d;
  // The file's owner moves time on; a short real pause between looks keeps this from spinning.
  while (steady_now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

const TimeSource& program_time() {
  static const SystemTimeSource system;
  const TimeSource* source = installed().load();
  return source ? *source : system;
}

// Ownership is given up for good, so references already handed out by `program_time` stay valid
// after a replacement.
void install_program_time(std::unique_ptr<TimeSource> source) { installed().store(source.release()); }

Result<void> install_program_time_from_environment() {
  const char* path = std::getenv(kTestClockVariable);
  if (!path || !*path) return {};
  std::ifstream in(path);
  long long wall = 0, steady = 0;
  // Parsed here because FileTimeSource reports no error: with an unreadable file it would stand at
  // zero.
  if (!(in >> wall >> steady))
    return fail(std::string(kTestClockVariable) + ": " + path + ": not a clock file (\"<unix ms> <monotonic ms>\")");
  install_program_time(std::make_unique<FileTimeSource>(path));
  return {};
}

}  // namespace gc
