#pragma once
// The Twitch listener's piece of the application state; the router runs the rules and keeps the read-out cooldowns.

#include <chrono>
#include <map>
#include <string>

#include "app/state_root.hpp"

namespace gc::listener {

struct ListenerState : virtual app::RulesState {
  app::Flag twitch_stop_flag;
  app::RunningFlag twitch_running_flag;
  // User name -> monotonic time of that user's last power-up read-out.
  app::Locked<std::map<std::string, std::chrono::steady_clock::time_point>> power_tts_cooldowns;
};

}  // namespace gc::listener
