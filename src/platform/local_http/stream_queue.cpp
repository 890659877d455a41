#include "platform/local_http/stream_queue.hpp"

namespace gc::platform::local_http {

StreamQueue::Push StreamQueue::try_push(Line line) {
  std::lock_guard lock(mu_);
  if (producer_closed_ || consumer_gone_) return Push::closed;
  if (items_.size() >= capacity_ || bytes_ + line->size() > byte_budget_) return Push::full;
  bytes_ += line->size();
  items_.push_back(std::move(line));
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
  if (!items_.empty() || producer_closed_) {
    consumer_idle_ = false;
    if (waker_) waker_();
  }
}

StreamQueue::Wait StreamQueue::take_locked(std::vector<Line>& out) {
  if (items_.empty()) {
    consumer_idle_ = true;
    return producer_closed_ ? Wait::closed : Wait::timed_out;
  }
  out.reserve(out.size() + items_.size());
  for (auto& line : items_) out.push_back(std::move(line));
  on_taken(items_.size());
  items_.clear();
  bytes_ = 0;
  return Wait::items;
}

StreamQueue::Wait StreamQueue::take_ready(std::vector<Line>& out) {
  std::lock_guard lock(mu_);
  return take_locked(out);
}

StreamQueue::Wait StreamQueue::take_all(std::vector<Line>& out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (items_.empty() && !producer_closed_) {
    consumer_idle_ = true;
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && items_.empty() && !producer_closed_)
      return Wait::timed_out;
  }
  return take_locked(out);
}

void StreamQueue::close_producer() {
  std::lock_guard lock(mu_);
  if (producer_closed_) return;
  producer_closed_ = true;
  cv_.notify_all();
  if (waker_) waker_();
}

void StreamQueue::close_consumer() {
  std::deque<Line> dropped;
  {
    std::lock_guard lock(mu_);
    consumer_gone_ = true;
    dropped.swap(items_);
    bytes_ = 0;
    waker_ = nullptr;
  }
}

std::size_t StreamQueue::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

std::size_t StreamQueue::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

}  // namespace gc::platform::local_http
