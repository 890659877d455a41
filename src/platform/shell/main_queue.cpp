#include "platform/shell/main_queue.hpp"

#include <cstdio>
#include <exception>

namespace gc::platform::shell {

void MainQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  // Under the lock, so that no wake-up can be requested once close() has returned.
  if (!wake_requested_ && wake_) wake_();
  wake_requested_ = true;
}

std::size_t MainQueue::run_pending() {
  std::size_t ran = 0;
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        wake_requested_ = false;
        return ran;
      }
      // One at a time, and a post made while it runs asks for a wake-up again: a task may run a loop of its own
      // (a modal dialog) that must see later posts, and tasks still queued then keep their order.
      task = std::move(tasks_.front());
      tasks_.pop_front();
      wake_requested_ = false;
    }
    // A task that throws must not stall the queue for everyone else.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "glowcast: main-thread task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "glowcast: main-thread task failed\n");
    }
    ++ran;
  }
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
}

}  // namespace gc::platform::shell
