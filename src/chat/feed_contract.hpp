#pragma once
// What every chat feed shares with the application: its reports (`ChatStatus`), the callback they go through, and
// the seams of its loop (clock, waits, read time-out) so tests can drive watchdogs without waiting minutes.
//
// A feed is one blocking call (channel, the frame sink it publishes to, stop flag, callback, seams). It fails at
// once, before any connection and without a report, when its input is unusable; otherwise it reconnects by itself
// and returns success once it has seen the stop flag.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "app/flags.hpp"
#include "base/clock.hpp"
#include "server/frame_sink.hpp"

namespace gc::chat {

struct StatusReport {
  std::string text;
};
struct ConnectedReport {};
struct ErrorReport {
  std::string text;
};
using ChatStatus = std::variant<StatusReport, ConnectedReport, ErrorReport>;

using StatusCallback = std::function<void(const ChatStatus&)>;

struct FeedSeams {
  const Clock* clock = &system_clock();  // instants of the silence watchdogs and keep-alives
  // One step of a reconnect wait (100 ms in production); a test may shorten it.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::chrono::milliseconds read_timeout{2000};
  // Where a feed keeps what must outlive a restart (the YouTube key's quota spend); nothing is kept when empty.
  std::filesystem::path data_root;
};

// Sleeps `steps` times `step`, testing the stop flag before each step. True when the flag was seen raised.
bool wait_steps(const FeedSeams& seams, const app::Flag& stop, int steps,
                std::chrono::milliseconds step = std::chrono::milliseconds(100));

}  // namespace gc::chat
