// The timer queue on a clock of the test's own: jobs fall due in order, far delays never come, the bound holds and
// stop() ends everything that waits.
#include "automation/timer_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace gc::automation {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// A clock the test moves, and a record of the jobs that ran.
struct Rig {
  std::atomic<TimerQueue::TimePoint::rep> at{TimerQueue::TimePoint(hours(1)).time_since_epoch().count()};
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> ran;
  TimerQueue queue{"test-timers", 4, [this] { return TimerQueue::TimePoint(TimerQueue::TimePoint::duration(at.load())); }};

  std::function<void()> job(std::string name) {
    return [this, name] {
      std::lock_guard lock(mu);
      ran.push_back(name);
      changed.notify_all();
    };
  }
  void advance(TimerQueue::TimePoint::duration by) {
    at += by.count();
    queue.wake();
  }
  // Waits until `name` has run (a time limit only ends a stuck test); answers what had run by then.
  std::vector<std::string> until_ran(const std::string& name) {
    std::unique_lock lock(mu);
    const bool seen = changed.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(ran.begin(), ran.end(), name) != ran.end();
    });
    EXPECT_TRUE(seen) << name << " never ran";
    return ran;
  }
};

TEST(TimerQueue, jobs_run_once_due_in_the_order_they_fall_due) {
  Rig r;
  ASSERT_TRUE(r.queue.schedule_after(5, r.job("five")));
  ASSERT_TRUE(r.queue.schedule_after(2, r.job("two")));
  ASSERT_TRUE(r.queue.schedule_after(2, r.job("two again")));
  ASSERT_TRUE(r.queue.schedule_after(4, r.job("probe at four")));
  r.advance(seconds(4));
  EXPECT_EQ(r.until_ran("probe at four"), (std::vector<std::string>{"two", "two again", "probe at four"}))
      << "nothing due later runs early";
  EXPECT_EQ(r.queue.waiting(), 1u);
  r.advance(seconds(1));
  EXPECT_EQ(r.until_ran("five").back(), "five");
  EXPECT_EQ(r.queue.waiting(), 0u);
}

// 2^63 seconds and more are past the end of any clock: such a job waits, it never runs at once.
TEST(TimerQueue, a_delay_beyond_the_clocks_range_never_falls_due) {
  Rig r;
  for (const std::uint64_t far : {std::uint64_t{1} << 63, ~std::uint64_t{0}, std::uint64_t{1} << 40})
    ASSERT_TRUE(r.queue.schedule_after(far, r.job("far")));
  const std::uint64_t century = 100ull * 365 * 24 * 3600;
  ASSERT_TRUE(r.queue.schedule_after(century, r.job("a century")));
  r.advance(hours(24 * 365 * 200));
  EXPECT_EQ(r.until_ran("a century"), std::vector<std::string>{"a century"});
  EXPECT_EQ(r.queue.waiting(), 3u);
}

TEST(TimerQueue, the_bound_refuses_more_and_stop_drops_what_waits) {
  Rig r;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(r.queue.schedule_after(60, r.job("waiting")));
  EXPECT_FALSE(r.queue.schedule_after(1, r.job("fifth"))) << "four at most";
  r.queue.stop();
  EXPECT_EQ(r.queue.waiting(), 0u);
  EXPECT_FALSE(r.queue.schedule_after(0, r.job("after stop")));
  r.advance(hours(1));
  std::lock_guard lock(r.mu);
  EXPECT_TRUE(r.ran.empty());
}

TEST(TimerQueue, a_job_that_throws_does_not_stop_the_next) {
  Rig r;
  ASSERT_TRUE(r.queue.schedule_after(1, [] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(r.queue.schedule_after(1, r.job("next")));
  r.advance(seconds(1));
  EXPECT_EQ(r.until_ran("next"), std::vector<std::string>{"next"});
}

}  // namespace
}  // namespace gc::automation
