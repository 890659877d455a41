#include "automation/serial_queue.hpp"

#include "app/panic.hpp"
#include "app/supervised_thread.hpp"
#include "base/crash_log.hpp"

namespace gc::automation {

void SerialQueue::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (!started_) {
    auto thread = app::spawn_supervised(name_, [this] { run(); });
    if (!thread) {
      append_crash_log("automation", "could not start " + name_ + ": " + thread.error().message);
      auto own = std::move(jobs_.back());
      jobs_.pop_back();
      lock.unlock();
      (void)app::catch_panic(own);
      return;
    }
    thread->detach();
    started_ = true;
  }
  wake_.notify_one();
}

void SerialQueue::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void SerialQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !jobs_.empty(); });
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    (void)app::catch_panic(job);
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

SerialQueue& rule_action_queue() {
  static auto* queue = new SerialQueue("gc-rule-actions");
  return *queue;
}

SerialQueue& discord_post_queue() {
  static auto* queue = new SerialQueue("gc-discord-post");
  return *queue;
}

}  // namespace gc::automation
