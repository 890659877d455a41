#include "server/sse_client_queue.hpp"

namespace gc::server {

SseClientQueue::Push SseClientQueue::try_push(EventLine line) {
  std::lock_guard lock(mu_);
  if (producer_closed_ || consumer_gone_ || count_ == kCapacity) return Push::refused;
  ring_[(head_ + count_) % kCapacity] = std::move(line);
  ++count_;
  const bool wake = consumer_waiting_;
  consumer_waiting_ = false;
  return wake ? Push::queued_wake : Push::queued;
}

void SseClientQueue::wake() { cv_.notify_one(); }

void SseClientQueue::hold_until(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mu_);
  while (!producer_closed_ && std::chrono::steady_clock::now() < until) cv_.wait_until(lock, until);
}

SseClientQueue::Wait SseClientQueue::take_all(std::vector<EventLine>& out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (count_ == 0 && !producer_closed_) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count_ == 0 && !producer_closed_) {
      consumer_waiting_ = true;
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && count_ == 0 && !producer_closed_) {
        consumer_waiting_ = false;
        return Wait::timed_out;
      }
    }
    consumer_waiting_ = false;
  }
  if (count_ == 0) return Wait::closed;
  out.reserve(out.size() + count_);
  for (; count_ > 0; --count_) {
    out.push_back(std::move(ring_[head_]));
    head_ = (head_ + 1) % kCapacity;
  }
  return Wait::items;
}

void SseClientQueue::close_producer() {
  {
    std::lock_guard lock(mu_);
    producer_closed_ = true;
  }
  cv_.notify_all();
}

void SseClientQueue::close_consumer() {
  std::lock_guard lock(mu_);
  consumer_gone_ = true;
  for (; count_ > 0; --count_) {
    ring_[head_].reset();
    head_ = (head_ + 1) % kCapacity;
  }
}

std::size_t SseClientQueue::size() const {
  std::lock_guard lock(mu_);
  return count_;
}

void saturating_sub(std::atomic<std::uint64_t>& value, std::uint64_t n) {
  std::uint64_t cur = value.load(std::memory_order_relaxed);
  while (true) {
    const std::uint64_t next = cur > n ? cur - n : 0;
    if (value.compare_exchange_weak(cur, next, std::memory_order_relaxed)) return;
  }
}

void atomic_raise(std::atomic<std::uint64_t>& value, std::uint64_t v) {
  std::uint64_t cur = value.load(std::memory_order_relaxed);
  while (cur < v && !value.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

}  // namespace gc::server
