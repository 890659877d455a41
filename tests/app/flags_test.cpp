// The shared flags: a worker's pause on two flags ends when either is raised, and only then.
#include "app/flags.hpp"

#include <gtest/gtest.h>

#include <future>

namespace gc::app {
namespace {

TEST(Flag, a_wait_on_two_flags_ends_when_either_is_raised) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    Flag stop, refresh;
    EXPECT_FALSE(stop.wait_for_either(refresh, std::chrono::milliseconds(0))) << "neither raised";
    auto waiter = std::async(std::launch::async, [&] { return stop.wait_for_either(refresh, std::chrono::hours(1)); });
    (which == 0 ? stop : refresh).store(true);
    EXPECT_TRUE(waiter.get());
    // The finished wait is no longer told: raising the flags again touches nothing that is gone.
    stop.store(true);
    refresh.store(true);
    EXPECT_TRUE(refresh.wait_for_either(stop, std::chrono::milliseconds(0)));
  }
}

}  // namespace
}  // namespace gc::app
