// Entry of the chest watch's real-OBS tests: the process moves into a network namespace of its own before anything
// else runs (OBS listens on every interface).
#include <gtest/gtest.h>

#include <cstdio>

#include "peers/real_obs.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (auto entered = gc::peers::enter_private_network(); !entered)
    std::fprintf(stderr, "real OBS tests are skipped: %s\n", entered.error().message.c_str());
  return RUN_ALL_TESTS();
}
