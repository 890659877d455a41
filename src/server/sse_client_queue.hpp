#pragma once
// The bounded first-in first-out queue between the fan-out (many producers, never waiting) and one event stream's
// connection thread (the only consumer). Elements are shared, immutable event lines: a fan-out formats a frame once
// and every client's queue holds a reference to the same bytes.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gc::server {

using EventLine = std::shared_ptr<const std::string>;

class SseClientQueue {
 public:
  static constexpr std::size_t kCapacity = 512;

  enum class Wait { items, timed_out, closed };

  enum class Push { queued, queued_wake, refused };
  // Never waits. `refused` when the queue is full, closed by the producer side, or the consumer has gone;
  // `queued_wake` when the consumer is idle and must be woken with wake() (done after the caller's own locks are
  // released, so a fan-out never holds the client list across a system call).
  [[nodiscard]] Push try_push(EventLine line);
  void wake();

  // Waits up to `timeout` for elements and moves every queued element into `out` (appended, in order).
  // `closed` only once the producer side is closed and nothing is left.
  [[nodiscard]] Wait take_all(std::vector<EventLine>& out, std::chrono::milliseconds timeout);

  // Waits until `until` or until the producer side is closed, without taking anything and without being woken by
  // new elements: lets frames gather so a busy stream writes them in one batch.
  void hold_until(std::chrono::steady_clock::time_point until);

  // The fan-out removed this client: no more elements; the consumer drains what is queued and then sees `closed`.
  void close_producer();
  // The consumer left: later pushes fail.
  void close_consumer();

  [[nodiscard]] std::size_t size() const;

  // Frames put in and not yet taken out; shared with the hub's status report. Never below 0.
  std::atomic<std::uint64_t> queued{0};

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::array<EventLine, kCapacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool producer_closed_ = false;
  bool consumer_gone_ = false;
  bool consumer_waiting_ = false;
};

// Decrements without going below 0 (compare-and-swap loop).
void saturating_sub(std::atomic<std::uint64_t>& value, std::uint64_t n);
// Raises to at least v (atomic maximum).
void atomic_raise(std::atomic<std::uint64_t>& value, std::uint64_t v);

}  // namespace gc::server
