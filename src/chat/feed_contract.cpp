/*
 * Waits in short steps for the feeds' reconnect loops, so a raised stop flag ends a wait within
 * one step.
 */
#include "chat/feed_contract.hpp"

#include <thread>

namespace gc::chat {

bool wait_steps(const FeedSeams& seams, const app::Flag& stop, int steps, std::chrono::milliseconds step) {
  for (int i = 0; i < steps; ++i) {
    if (stop.load()) return true;
    if (seams.sleep)
      seams.sleep(step);
    else
      std::this_thread::sleep_for(step);
  }
  return stop.load();
}

}  // namespace gc::chat
