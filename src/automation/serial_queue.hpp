#pragma once
// Jobs run one at a time, in the order they were handed in, on one thread of their own (started with the first
// job). Rule actions run on one so the listener's thread never waits for them, Discord posts on another so a hung
// webhook delays only the posts behind it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace gc::automation {

class SerialQueue {
 public:
  explicit SerialQueue(std::string thread_name) : name_(std::move(thread_name)) {}
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Never waits for the job. A job that throws is recorded as a panic; the next one still runs. When no thread can
  // be started the job runs on the caller's thread.
  void post(std::function<void()> job);
  // Waits until every job handed in so far has run (tests, and a test rule that must finish before its answer).
  void drain();

 private:
  void run();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
  bool busy_ = false;
};

// The program's two queues; they live as long as the process (their threads are never joined).
[[nodiscard]] SerialQueue& rule_action_queue();
[[nodiscard]] SerialQueue& discord_post_queue();

}  // namespace gc::automation
