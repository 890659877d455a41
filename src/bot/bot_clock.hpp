#pragma once
// The bot's two clocks behind one seam: a monotonic instant for cooldowns, timers and time-outs, and the wall clock
// for stamps written to files. Tests hand the bot a ManualBotClock and move it by hand.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace gc::bot {

using Instant = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;
using std::chrono::seconds;

class BotClock {
 public:
  virtual ~BotClock() = default;
  [[nodiscard]] virtual Instant now() const = 0;
  // Milliseconds since 1970; negative before it.
  [[nodiscard]] virtual std::int64_t unix_ms() const = 0;
  // Nanoseconds since 1970; 0 before it.
  [[nodiscard]] virtual std::int64_t unix_ns() const = 0;
  // Waits `d` of this clock's time (the manual clock just moves on).
  virtual void sleep(milliseconds d) const = 0;
};

class SystemBotClock final : public BotClock {
 public:
  [[nodiscard]] Instant now() const override;
  [[nodiscard]] std::int64_t unix_ms() const override;
  [[nodiscard]] std::int64_t unix_ns() const override;
  void sleep(milliseconds d) const override;
};

[[nodiscard]] const BotClock& system_bot_clock();

class ManualBotClock final : public BotClock {
 public:
  explicit ManualBotClock(std::int64_t unix_ms = 1'700'000'000'000) : wall_ns_(unix_ms * 1'000'000) {}
  [[nodiscard]] Instant now() const override { return Instant(std::chrono::nanoseconds(mono_ns_.load())); }
  [[nodiscard]] std::int64_t unix_ms() const override { return wall_ns_.load() / 1'000'000; }
  [[nodiscard]] std::int64_t unix_ns() const override { return wall_ns_.load() < 0 ? 0 : wall_ns_.load(); }
  void sleep(milliseconds d) const override { const_cast<ManualBotClock*>(this)->advance(d); }
  void advance(std::chrono::nanoseconds d) {
    mono_ns_.fetch_add(d.count());
    wall_ns_.fetch_add(d.count());
  }

 private:
  std::atomic<std::int64_t> mono_ns_{1'000'000'000'000};
  std::atomic<std::int64_t> wall_ns_;
};

}  // namespace gc::bot
