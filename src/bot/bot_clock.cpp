#include "bot/bot_clock.hpp"

#include "base/time_source.hpp"

namespace gc::bot {

// The program's clocks, so a whole-program test's clock file moves the bot's timers and silences too.
Instant SystemBotClock::now() const { return program_time().steady_now(); }

std::int64_t SystemBotClock::unix_ms() const { return program_time().unix_ms(); }

std::int64_t SystemBotClock::unix_ns() const {
  const std::int64_t ms = program_time().unix_ms();
  return ms < 0 ? 0 : ms * 1'000'000;
}

void SystemBotClock::sleep(milliseconds d) const { program_time().sleep_for(d); }

const BotClock& system_bot_clock() {
  static const SystemBotClock clock;
  return clock;
}

}  // namespace gc::bot
