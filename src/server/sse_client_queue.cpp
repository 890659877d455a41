/*
 * Keeps the counters shared between threads by compare-and-swap; relaxed order is enough for the
 * atomicity of each update, but orders no other data.
 */
#include "server/sse_client_queue.hpp"

namespace gc::server {

void SseClientQueue::on_taken(std::size_t count) { saturating_sub(queued, count); }

void saturating_sub(std::atomic<std::uint64_t>& value, std::uint64_t n) {
  std::uint64_t cur = value.load(std::memory_order_relaxed);
  while (true) {
    // Taking 5 from 3 stores 0; a failed exchange reloads `cur`, so the result is worked out
    // afresh.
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
