#pragma once
// The bounded first-in first-out queue between the producers of one event stream (any threads, never waiting) and
// its consumer: the server's event loop, or a test reading it directly. Elements are shared, immutable byte runs, so
// a fan-out formats a frame once and every stream's queue refers to the same bytes. The queue is bounded twice: by
// a number of elements and by the bytes they hold, so a few stalled readers cannot hold large frames without limit.
// The element bound can be made patient: it then applies only to a consumer that has made no progress for a while,
// so one that is reading, only late because the machine is busy, may fall further behind (up to a ceiling).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.hpp"

namespace gc::platform::local_http {

using Line = std::shared_ptr<const std::string>;
// The patient form of the element bound: `capacity` holds once the consumer has had elements waiting and taken none
// for `stall_ms`; until then it may hold up to `ceiling`.
struct Patience {
  std::size_t ceiling = 0;
  std::uint64_t stall_ms = 0;
  const Clock* clock = nullptr;  // its monotonic clock times the stall; none: no patience
};

class StreamQueue {
 public:
  StreamQueue(std::size_t capacity, std::size_t byte_budget)
      : capacity_(capacity), ceiling_(capacity), byte_budget_(byte_budget) {}
  StreamQueue(std::size_t capacity, std::size_t byte_budget, Patience patience);
  virtual ~StreamQueue() = default;
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;

  // Which bound a refused push met: what a client that is cut for it can be told.
  enum class Bound {
    none,
    stalled,  // `capacity` elements and the consumer has taken none for the stall time
    ceiling,  // the patient ceiling of elements (a consumer that is reading, but far behind)
    bytes,    // the byte budget
  };

  enum class Push {
    queued,
    queued_wake,  // queued, and the consumer is idle: call wake() once the caller's own locks are released
    full,         // the byte budget or the element bound would be passed: the reader is too slow (or stopped)
    closed,       // the producer side was closed, or the consumer has gone: nothing is lost by refusing
  };
  [[nodiscard]] Push try_push(Line line);
  // Tells an idle consumer that elements arrived (after try_push answered queued_wake).
  void wake();

  enum class Wait { items, timed_out, closed };
  // Blocking consumer: waits up to `timeout` and moves every queued element into `out` (appended, in order).
  // `closed` only once the producer side is closed and nothing is left.
  [[nodiscard]] Wait take_all(std::vector<Line>& out, std::chrono::milliseconds timeout);

  // Every take that moves something counts as the consumer's progress (for the patient bound).
  static constexpr std::size_t kAll = static_cast<std::size_t>(-1);

  // Event-loop consumer: `waker` is called (from the producer's thread) whenever an idle consumer has something to
  // take, and when the producer side closes. take_ready never waits and moves at most `max` elements and, past the
  // first, at most `max_bytes` (a stream takes what one write carries, so what stays queued shows how far behind its
  // reader is, also when elements are large); when it finds nothing the consumer counts as idle again.
  void set_waker(std::function<void()> waker);
  [[nodiscard]] Wait take_ready(std::vector<Line>& out, std::size_t max = kAll, std::size_t max_bytes = kAll);

  // No more elements; the consumer takes what is queued and then sees `closed`.
  void close_producer();
  // The consumer left: what is queued is dropped and later pushes are refused as `closed`.
  void close_consumer();

  [[nodiscard]] std::size_t size() const;
  // Lock-free (a snapshot): the fan-out reads it for every stream.
  [[nodiscard]] std::size_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
  // The bound the last refused push met (none before any).
  [[nodiscard]] Bound refused_by() const;
  // How long elements have been waiting with none taken (0 when nothing waits, or for a queue without patience).
  [[nodiscard]] std::uint64_t waiting_ms() const;
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] std::size_t byte_budget() const { return byte_budget_; }

 protected:
  // Told how many elements a take moved out (under the queue's lock; keep it short).
  virtual void on_taken(std::size_t /*count*/) {}

 private:
  Wait take_locked(std::vector<Line>& out, std::size_t max, std::size_t max_bytes = kAll);
  [[nodiscard]] Bound over_bound_locked(std::size_t line_bytes) const;

  const std::size_t capacity_;
  const std::size_t ceiling_;
  const std::size_t byte_budget_;
  const std::uint64_t stall_ms_ = 0;
  const Clock* const clock_ = nullptr;
  // Since when the consumer has had elements waiting without taking any (valid while items_ is not empty).
  std::uint64_t waiting_since_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Line> items_;
  std::atomic<std::size_t> bytes_{0};  // changed under mu_ only
  Bound refused_by_ = Bound::none;
  bool producer_closed_ = false;
  bool consumer_gone_ = false;
  bool consumer_idle_ = true;
  std::function<void()> waker_;
};

}  // namespace gc::platform::local_http
