#include "automation/timer_queue.hpp"

#include "app/panic.hpp"
#include "app/supervised_thread.hpp"
#include "base/crash_log.hpp"

namespace gc::automation {

namespace {

// Waits are cut into steps of at most this, so a far deadline never overflows the condition variable's arithmetic.
constexpr std::chrono::hours kLongestWait{1};

// `seconds` after `now`, or the clock's last instant when that lies beyond it.
TimerQueue::TimePoint due_after(TimerQueue::TimePoint now, std::uint64_t seconds) {
  using Duration = TimerQueue::TimePoint::duration;
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(TimerQueue::TimePoint::max() - now).count();
  if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return TimerQueue::TimePoint::max();
  return now + std::chrono::duration_cast<Duration>(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

}  // namespace

TimerQueue::TimerQueue(std::string thread_name, std::size_t capacity, Now now)
    : name_(std::move(thread_name)), capacity_(capacity), now_(std::move(now)) {}

TimerQueue::~TimerQueue() { stop(); }

bool TimerQueue::schedule_after(std::uint64_t seconds, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopped_ || jobs_.size() >= capacity_) return false;
  if (!thread_.joinable()) {
    auto thread = app::spawn_supervised(name_, [this] { run(); });
    if (!thread) {
      append_crash_log("automation", "could not start " + name_ + ": " + thread.error().message);
      return false;
    }
    thread_ = std::move(*thread);
  }
  jobs_.emplace(due_after(now_(), seconds), std::move(job));
  wake_.notify_one();
  return true;
}

void TimerQueue::stop() {
  std::thread ending;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    jobs_.clear();
    ending = std::move(thread_);
  }
  wake_.notify_all();
  if (ending.joinable() && ending.get_id() != std::this_thread::get_id()) ending.join();
  else if (ending.joinable()) ending.detach();  // stopped by one of its own jobs: the loop ends after it
}

void TimerQueue::wake() { wake_.notify_all(); }

std::size_t TimerQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void TimerQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (jobs_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const TimePoint now = now_();
    const auto first = jobs_.begin();
    if (first->first > now) {
      const auto left = first->first - now;
      wake_.wait_for(lock, left < kLongestWait ? left : std::chrono::steady_clock::duration(kLongestWait));
      continue;
    }
    auto job = std::move(first->second);
    jobs_.erase(first);
    lock.unlock();
    (void)app::catch_panic(job);
    lock.lock();
  }
}

TimerQueue& source_undo_timers() {
  // Lives as long as the process; stop() at exit ends its thread.
  static auto* queue = new TimerQueue("gc-source-undo", 256);
  return *queue;
}

}  // namespace gc::automation
