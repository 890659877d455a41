#pragma once
// The program's two clocks behind one seam: the monotonic clock that measures waits and silences, and the wall
// clock. A machine that sleeps stops the monotonic clock while the wall clock runs on, so code that must notice a
// suspend compares the two.
//
// Production uses the system's clocks. A whole-program test may install a clock file (GLOWCAST_TEST_CLOCK) whose
// text is two integers, "<unix ms> <monotonic ms>", that the test moves forward; waits on it end when the file's
// time has passed, so hours of a stream take seconds.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/result.hpp"

namespace gc {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  [[nodiscard]] virtual std::int64_t unix_ms() const = 0;
  // Waits `d` of this source's monotonic time.
  virtual void sleep_for(std::chrono::milliseconds d) const = 0;
};

class SystemTimeSource final : public TimeSource {
 public:
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override;
  [[nodiscard]] std::int64_t unix_ms() const override;
  void sleep_for(std::chrono::milliseconds d) const override;
};

// Reads both clocks from a file that someone else moves on; a file that cannot be read keeps the last time read.
class FileTimeSource final : public TimeSource {
 public:
  explicit FileTimeSource(std::filesystem::path path);
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override;
  [[nodiscard]] std::int64_t unix_ms() const override;
  void sleep_for(std::chrono::milliseconds d) const override;

 private:
  struct Reading {
    std::int64_t unix_ms = 0;
    std::int64_t steady_ms = 0;
  };
  [[nodiscard]] Reading read() const;
  std::filesystem::path path_;
  mutable std::atomic<std::int64_t> last_unix_{0};
  mutable std::atomic<std::int64_t> last_steady_{0};
};

// The clocks the program runs on: the system's unless a test installed others.
[[nodiscard]] const TimeSource& program_time();
// For start-up and tests; the source must outlive every reader (it is never destroyed).
void install_program_time(std::unique_ptr<TimeSource> source);

inline constexpr const char* kTestClockVariable = "GLOWCAST_TEST_CLOCK";
// Start-up: installs a FileTimeSource when GLOWCAST_TEST_CLOCK names a readable clock file.
// Error: the variable, the path and why it cannot be used.
[[nodiscard]] Result<void> install_program_time_from_environment();

}  // namespace gc
