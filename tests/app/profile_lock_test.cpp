// The lock of the live profile: writers share it, a switch waits for them and holds new ones off until it is done.
#include "app/profile_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace gc::app {
namespace {

using std::chrono::milliseconds;

TEST(ProfileLock, a_switch_waits_for_writers_and_new_writers_wait_for_the_switch) {
  ProfileLock lock;
  std::optional<ProfileLock::Shared> writer(lock.shared());
  {
    auto again = lock.shared();  // a writer calling a helper that takes it too
    EXPECT_EQ(lock.holders(), 1);
  }
  EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.exclusive_for(milliseconds(0)).has_value(); }).get())
      << "a writer in flight";
  EXPECT_FALSE(lock.exclusive_for(milliseconds(0))) << "this thread holds it shared: it could never be had";

  std::promise<void> go_on;
  std::atomic<bool> switch_holds{false};
  std::thread switcher([&] {
    auto held = lock.exclusive_for(std::chrono::seconds(60));
    ASSERT_TRUE(held);
    held->mark_switched();
    {
      auto inner = lock.shared();  // the switch's own saves pass
    }
    switch_holds = true;
    go_on.get_future().wait();
  });
  while (!lock.switch_waiting()) std::this_thread::yield();
  // A writer that comes while the switch waits must not get in ahead of it, however many keep coming.
  std::atomic<bool> late_in{false};
  std::thread late([&] {
    auto guard = lock.shared();
    EXPECT_TRUE(switch_holds) << "a new writer got in ahead of a waiting switch";
    late_in = true;
  });
  writer.reset();
  while (!switch_holds) std::this_thread::yield();
  EXPECT_FALSE(late_in);
  go_on.set_value();
  switcher.join();
  late.join();
  EXPECT_TRUE(late_in);
  EXPECT_EQ(lock.epoch(), 1u);
}

TEST(ProfileLock, work_that_began_before_a_switch_is_refused_after_it) {
  ProfileLock lock;
  const std::uint64_t before = lock.epoch();
  EXPECT_TRUE(lock.shared_if_unchanged(before));
  {
    auto held = lock.exclusive_for(milliseconds(0));
    ASSERT_TRUE(held);
  }
  EXPECT_TRUE(lock.shared_if_unchanged(before)) << "a switch that changed nothing";
  {
    auto held = lock.exclusive_for(milliseconds(0));
    held->mark_switched();
  }
  EXPECT_FALSE(lock.shared_if_unchanged(before));
  EXPECT_EQ(lock.holders(), 0);
  EXPECT_TRUE(lock.shared_if_unchanged(lock.epoch()));
}

}  // namespace
}  // namespace gc::app
