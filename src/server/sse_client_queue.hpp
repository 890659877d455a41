#pragma once
// The queue between the fan-out (many producers, never waiting) and one event stream (consumed by the server's
// event loop). Elements are shared, immutable event lines: a fan-out formats a frame once and every client's queue
// holds a reference to the same bytes. Bounded at 512 frames and at a byte budget (32 MiB), so overlays that stop reading
// cannot hold large frames without limit: either bound reached, the client is removed as a full queue is. The
// 512 frames count against an overlay that has stopped reading: one whose stream has had frames waiting and taken
// none for two seconds. One that is reading, only behind because the machine is busy, may hold up to 4,096.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/local_http/stream_queue.hpp"

namespace gc::server {

using EventLine = platform::local_http::Line;

class SseClientQueue final : public platform::local_http::StreamQueue {
 public:
  static constexpr std::size_t kCapacity = 512;
  static constexpr std::size_t kReadingCapacity = 4096;
  static constexpr std::uint64_t kStallMs = 2000;
  // Room for three now-playing frames with the largest inline cover (about 10.7 MB of text each); the frames are
  // shared, so this bounds what a stalled overlay keeps alive, not what each one copies.
  static constexpr std::size_t kByteBudget = 32u << 20;

  // `steady`: its monotonic clock times the time without progress.
  explicit SseClientQueue(const Clock* steady)
      : StreamQueue(kCapacity, kByteBudget, {kReadingCapacity, kStallMs, steady}) {}

  // Frames put in and not yet taken out; shared with the hub's status report. Never below 0.
  std::atomic<std::uint64_t> queued{0};

 private:
  void on_taken(std::size_t count) override;
};

// Decrements without going below 0 (compare-and-swap loop).
void saturating_sub(std::atomic<std::uint64_t>& value, std::uint64_t n);
// Raises to at least v (atomic maximum).
void atomic_raise(std::atomic<std::uint64_t>& value, std::uint64_t v);

}  // namespace gc::server
