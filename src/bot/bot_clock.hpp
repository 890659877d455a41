#pragma once
// The bot's time: instants of the program's Clock (base/clock.hpp) for cooldowns, timers and time-outs, and its wall
// clock for stamps written to files. Tests hand the bot a ManualClock and move it by hand.

#include <chrono>

#include "base/clock.hpp"

namespace gc::bot {

using Instant = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;
using std::chrono::seconds;

}  // namespace gc::bot
