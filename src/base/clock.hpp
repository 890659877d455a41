#pragma once
// Wall-clock seam: code that stamps or compares times takes a Clock so tests can fix the time.

#include <atomic>
#include <cstdint>

namespace gc {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 00:00 UTC; negative when the clock reads earlier than that.
  [[nodiscard]] virtual int64_t unix_ms() const = 0;
};

// The real wall clock.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] int64_t unix_ms() const override;
};

// A clock that reads what it was last set to; for tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t unix_ms = 0) : now_(unix_ms) {}
  [[nodiscard]] int64_t unix_ms() const override { return now_.load(); }
  void set(int64_t unix_ms) { now_.store(unix_ms); }
  void advance(int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<int64_t> now_;
};

// The process's wall clock (a SystemClock).
[[nodiscard]] const Clock& system_clock();

}  // namespace gc
