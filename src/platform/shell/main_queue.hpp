#pragma once
// Tasks handed to the main thread, run in the order they were posted (so one thread's posts keep their order).

#include <deque>
#include <functional>
#include <mutex>

namespace gc::platform::shell {

class MainQueue {
 public:
  // `wake` is called on the posting thread when the queue goes from idle to pending. It runs under the queue's lock,
  // so it must only schedule, never call back into the queue.
  explicit MainQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void post(std::function<void()> task);
  // Main thread: runs what is pending, including tasks posted while it runs. Returns how many ran.
  std::size_t run_pending();
  // After close() posts are dropped and pending tasks are destroyed without running.
  void close();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_requested_ = false;
  bool closed_ = false;
};

}  // namespace gc::platform::shell
