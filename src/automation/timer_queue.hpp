#pragma once
// Jobs that run once a delay has passed, all on one thread of their own (started with the first job), in the order
// they fall due. The queue is bounded, and stop() drops what is still waiting and ends the thread, so nothing of it
// sleeps on past the program's exit. The timed undo of an OBS source change uses the program's one queue.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace gc::automation {

class TimerQueue {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Now = std::function<TimePoint()>;

  // `now` is the queue's clock (tests move their own and call wake()).
  TimerQueue(std::string thread_name, std::size_t capacity, Now now = [] { return std::chrono::steady_clock::now(); });
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs `job` on the queue's thread `seconds` from now; a delay beyond the clock's range never falls due (the job
  // waits until stop()). Never waits. False, with the job dropped, when `capacity` jobs are waiting, after stop(),
  // or when the thread cannot be started. A job that throws is recorded as a panic; the next one still runs.
  [[nodiscard]] bool schedule_after(std::uint64_t seconds, std::function<void()> job);
  // Drops the waiting jobs, lets a running one finish, ends the thread; later schedules are refused.
  void stop();
  // The clock may have moved: look at the first job again.
  void wake();

  [[nodiscard]] std::size_t waiting() const;

 private:
  void run();

  const std::string name_;
  const std::size_t capacity_;
  const Now now_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<TimePoint, std::function<void()>> jobs_;  // by due time; equal times keep their order
  std::thread thread_;
  bool stopped_ = false;
};

// The program's queue for timed source changes (256 waiting at most); start-up's exit hook stops it.
[[nodiscard]] TimerQueue& source_undo_timers();

}  // namespace gc::automation
