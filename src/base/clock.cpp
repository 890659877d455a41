/*
 * Supplies the system's clocks and a clock driven by a file behind one interface, and keeps one
 * process-wide pointer to the clock in use. The base class has its own nanosecond, monotonic and
 * sleep calls, so a clock that supplies only wall milliseconds already works. Start-up may swap in
 * the file's clock; program_clock then hands that out, while system_clock never looks at the
 * pointer. A reference handed out earlier goes on naming the earlier clock.
 */
#include "base/clock.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace gc {

namespace {

std::atomic<const Clock*>& installed() {
  static std::atomic<const Clock*> clock{nullptr};
  return clock;
}

}  // namespace

// A time before 1970 becomes 0, not a negative product; 1,500 ms gives 1,500,000,000 ns.
std::int64_t Clock::unix_ns() const {
  const std::int64_t ms = unix_ms();
  return ms < 0 ? 0 : ms * 1'000'000;
}

std::uint64_t Clock::steady_ms() const {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_now().time_since_epoch()).count());
}

std::chrono::steady_clock::time_point Clock::steady_now() const { return std::chrono::steady_clock::now(); }

void Clock::sleep_for(std::chrono::milliseconds d) const { std::this_thread::sleep_for(d); }

std::int64_t SystemClock::unix_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::unix_ns() const {
  using namespace std::chrono;
  const std::int64_t ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return ns < 0 ? 0 : ns;
}

FileClock::FileClock(std::filesystem::path path) : path_(std::move(path)) { (void)read(); }

// Opens the file anew on each call to see its latest text. The stored pair changes only when both
// integers parse; otherwise the last pair comes back, or 0 and 0 if none was ever read.
FileClock::Reading FileClock::read() const {
  std::ifstream in(path_);
  long long wall = 0, steady = 0;
  if (in >> wall >> steady) {
    last_unix_.store(wall);
    last_steady_.store(steady);
  }
  return Reading{last_unix_.load(), last_steady_.load()};
}

std::chrono::steady_clock::time_point FileClock::steady_now() const {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(read().steady_ms));
}

std::int64_t FileClock::unix_ms() const { return read().unix_ms; }

void FileClock::sleep_for(std::chrono::milliseconds d) const {
  const auto until = steady_now() + d;
  // The file's owner moves time on; a short real pause between looks keeps this from spinning.
  while (steady_now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

const Clock& program_clock() {
  const Clock* clock = installed().load();
  return clock ? *clock : system_clock();
}

void install_program_clock(std::unique_ptr<Clock> clock) { installed().store(clock.release()); }

Result<void> install_program_clock_from_environment() {
  const char* path = std::getenv(kTestClockVariable);
  if (!path || !*path) return {};
  std::ifstream in(path);
  long long wall = 0, steady = 0;
  // FileClock itself stays silent about a bad file and would start at 0, so the text is tried here
  // first.
  if (!(in >> wall >> steady))
    return fail(std::string(kTestClockVariable) + ": " + path + ": not a clock file (\"<unix ms> <monotonic ms>\")");
  install_program_clock(std::make_unique<FileClock>(path));
  return {};
}

}  // namespace gc
