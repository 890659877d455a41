#pragma once
// The program's one clock seam: the monotonic clock that measures waits, silences and cooldowns, and the wall clock
// that stamps. A machine that sleeps stops the monotonic clock while the wall clock runs on, so code that must notice
// a suspend compares the two. Code that reads or waits on time takes a `const Clock&` (or pointer), so tests hand
// it a ManualClock and move time by hand.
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

// A clock of a test that moves only the wall clock keeps the system's monotonic clock and sleeps.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 00:00 UTC; negative when the clock reads earlier than that.
  [[nodiscard]] virtual std::int64_t unix_ms() const = 0;
  // Nanoseconds since 1970; 0 before it.
  [[nodiscard]] virtual std::int64_t unix_ns() const;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point steady_now() const;
  // Waits `d` of this clock's monotonic time.
  virtual void sleep_for(std::chrono::milliseconds d) const;
  // The monotonic clock in milliseconds, for code that keeps plain numbers.
  [[nodiscard]] std::uint64_t steady_ms() const;
};

// The system's clocks.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] std::int64_t unix_ms() const override;
  [[nodiscard]] std::int64_t unix_ns() const override;
};

// Both clocks read what they were last set to and move together; a sleep moves them on at once. For tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t unix_ms = 0) : wall_ms_(unix_ms) {}
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steady_ms_.load()));
  }
  [[nodiscard]] std::int64_t unix_ms() const override { return wall_ms_.load(); }
  void sleep_for(std::chrono::milliseconds d) const override { const_cast<ManualClock*>(this)->advance(d); }
  // Sets the wall clock only (the monotonic clock never goes back).
  void set(std::int64_t unix_ms) { wall_ms_.store(unix_ms); }
  void advance(std::int64_t ms) {
    wall_ms_.fetch_add(ms);
    steady_ms_.fetch_add(ms);
  }
  void advance(std::chrono::milliseconds d) { advance(static_cast<std::int64_t>(d.count())); }

 private:
  std::atomic<std::int64_t> wall_ms_;
  // Well away from the epoch, so an instant of 0 never stands for "now".
  std::atomic<std::int64_t> steady_ms_{1'000'000};
};

// Reads both clocks from a file that someone else moves on; a file that cannot be read keeps the last time read.
class FileClock final : public Clock {
 public:
  explicit FileClock(std::filesystem::path path);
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

// The system's clocks, always: for stamps that a test clock must not move (files, crash log, frames).
[[nodiscard]] const Clock& system_clock();

// The clocks the program runs on: the system's unless start-up or a test installed others.
[[nodiscard]] const Clock& program_clock();
// For start-up and tests; the clock must outlive every reader (it is never destroyed).
void install_program_clock(std::unique_ptr<Clock> clock);

inline constexpr const char* kTestClockVariable = "GLOWCAST_TEST_CLOCK";
// Start-up: installs a FileClock when GLOWCAST_TEST_CLOCK names a readable clock file.
// Error: the variable, the path and why it cannot be used.
[[nodiscard]] Result<void> install_program_clock_from_environment();

}  // namespace gc
