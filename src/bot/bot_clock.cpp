#include "bot/bot_clock.hpp"

#include <thread>

namespace gc::bot {

Instant SystemBotClock::now() const { return std::chrono::steady_clock::now(); }

std::int64_t SystemBotClock::unix_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemBotClock::unix_ns() const {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return ns < 0 ? 0 : ns;
}

void SystemBotClock::sleep(milliseconds d) const { std::this_thread::sleep_for(d); }

const BotClock& system_bot_clock() {
  static const SystemBotClock clock;
  return clock;
}

}  // namespace gc::bot
