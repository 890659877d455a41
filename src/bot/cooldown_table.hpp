#pragma once
// Last accepted use per key, for one chat connection. A use is refused while fewer whole seconds than the limit
// have passed since the recorded instant; a key never recorded is never refused.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "bot/bot_clock.hpp"

namespace gc::bot {

class CooldownTable {
 public:
  [[nodiscard]] bool refused(const std::string& key, std::uint64_t limit_secs, Instant now) const {
    auto it = last_.find(key);
    if (it == last_.end()) return false;
    auto passed = std::chrono::duration_cast<seconds>(now - it->second).count();
    return passed < 0 || static_cast<std::uint64_t>(passed) < limit_secs;
  }
  void record(const std::string& key, Instant now) { last_[key] = now; }

 private:
  std::unordered_map<std::string, Instant> last_;
};

}  // namespace gc::bot
