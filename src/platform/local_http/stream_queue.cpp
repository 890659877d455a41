/*
 * Moves shared lines from producers to one consumer under a single mutex, refusing a push instead
 * of blocking when a bound is met. A push reports whether the consumer was idle; the caller then
 * calls wake(), which signals both the condition variable and the waker. Both ways of taking end
 * in take_locked, which keeps the byte count, the idle flag and the stall time in step with the
 * deque.
 */
#include "platform/local_http/stream_queue.hpp"

#include <algorithm>

namespace gc::platform::local_http {

// Without a clock the ceiling equals the capacity, so over_bound_locked returns before it would
// read the null clock.
StreamQueue::StreamQueue(std::size_t capacity, std::size_t byte_budget, Patience patience)
    : capacity_(capacity),
      ceiling_(patience.clock ? std::max(capacity, patience.ceiling) : capacity),
      byte_budget_(byte_budget),
      stall_ms_(patience.stall_ms),
      clock_(patience.clock) {}

StreamQueue::Bound StreamQueue::over_bound_locked(std::size_t line_bytes) const {
  // With a budget of 100 and 60 bytes queued, a 40-byte line fits and a 41-byte one is refused.
  if (bytes_.load(std::memory_order_relaxed) + line_bytes > byte_budget_) return Bound::bytes;
  if (items_.size() < capacity_) return Bound::none;
  if (items_.size() >= ceiling_) return ceiling_ == capacity_ ? Bound::stalled : Bound::ceiling;
  // Past the plain bound: only a consumer that has taken nothing for the stall time has stopped reading.
  const std::uint64_t now = clock_->steady_ms();
  return now >= waiting_since_ && now - waiting_since_ >= stall_ms_ ? Bound::stalled : Bound::none;
}

StreamQueue::Push StreamQueue::try_push(Line line) {
  std::lock_guard lock(mu_);
  if (producer_closed_ || consumer_gone_) return Push::closed;
  if (const Bound bound = over_bound_locked(line->size()); bound != Bound::none) {
    refused_by_ = bound;
    return Push::full;
  }
  // Only the first element starts the stall time; restarting it on later pushes would make a
  // stopped reader look active.
  if (items_.empty() && clock_) waiting_since_ = clock_->steady_ms();
  bytes_.fetch_add(line->size(), std::memory_order_relaxed);
  items_.push_back(std::move(line));
  // Clearing the flag lets one push of a burst ask for the wake-up.
  const bool wake = consumer_idle_;
  consumer_idle_ = false;
  return wake ? Push::queued_wake : Push::queued;
}

// The waker is called under the queue's lock: it only hands the stream to its event loop, which never holds its
// own lock while taking this one.
void StreamQueue::wake() {
  std::lock_guard lock(mu_);
  cv_.notify_one();
  if (waker_) waker_();
}

void StreamQueue::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mu_);
  waker_ = std::move(waker);
  // Elements or a close that came before the waker was set would otherwise go unannounced.
  if (!items_.empty() || producer_closed_) {
    consumer_idle_ = false;
    if (waker_) waker_();
  }
}

StreamQueue::Wait StreamQueue::take_locked(std::vector<Line>& out, std::size_t max, std::size_t max_bytes) {
  if (items_.empty() || max == 0) {
    if (items_.empty()) consumer_idle_ = true;
    return items_.empty() && producer_closed_ ? Wait::closed : Wait::timed_out;
  }
  const std::size_t most = std::min(max, items_.size());
  std::size_t count = 0, taken_bytes = 0;
  // The first element goes out whatever its size, so an oversized one cannot block the queue. With
  // max_bytes 100 and sizes 60, 30, 20, the first two leave.
  while (count < most && (count == 0 || taken_bytes + items_.front()->size() <= max_bytes)) {
    taken_bytes += items_.front()->size();
    out.push_back(std::move(items_.front()));
    items_.pop_front();
    ++count;
  }
  bytes_.fetch_sub(taken_bytes, std::memory_order_relaxed);
  on_taken(count);
  if (clock_) waiting_since_ = clock_->steady_ms();
  return Wait::items;
}

StreamQueue::Wait StreamQueue::take_ready(std::vector<Line>& out, std::size_t max, std::size_t max_bytes) {
  std::lock_guard lock(mu_);
  return take_locked(out, max, max_bytes);
}

StreamQueue::Wait StreamQueue::take_all(std::vector<Line>& out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Fixed once, so spurious wake-ups don't extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (items_.empty() && !producer_closed_) {
    consumer_idle_ = true;
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && items_.empty() && !producer_closed_)
      return Wait::timed_out;
  }
  return take_locked(out, kAll);
}

void StreamQueue::close_producer() {
  std::lock_guard lock(mu_);
  if (producer_closed_) return;
  producer_closed_ = true;
  cv_.notify_all();
  if (waker_) waker_();
}

void StreamQueue::close_consumer() {
  // Declared outside the locked block, so the lines are released after the mutex.
  std::deque<Line> dropped;
  {
    std::lock_guard lock(mu_);
    consumer_gone_ = true;
    dropped.swap(items_);
    bytes_.store(0, std::memory_order_relaxed);
    waker_ = nullptr;
  }
}

std::size_t StreamQueue::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

StreamQueue::Bound StreamQueue::refused_by() const {
  std::lock_guard lock(mu_);
  return refused_by_;
}

std::uint64_t StreamQueue::waiting_ms() const {
  std::lock_guard lock(mu_);
  if (items_.empty() || !clock_) return 0;
  const std::uint64_t now = clock_->steady_ms();
  // A clock reading before the start gives 0, not a wrapped unsigned difference.
  return now > waiting_since_ ? now - waiting_since_ : 0;
}

}  // namespace gc::platform::local_http
