/*
 * Publishes frames through the process-wide sink and through a collecting one. The first test
 * reads them back from a client registered on the process hub, the second from the collecting
 * sink's memory after several threads have written to it.
 */
#include "server/frame_sink.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "server/hub.hpp"

namespace gc::server {
namespace {

TEST(FrameSink, TheDefaultSinkIsTheProcessHub) {
  auto reg = process_hub().register_client();
  FrameSink& sink = process_frame_sink();
  sink.publish_hub_frame("  {\"t\":\"chat\",\"text\":\"a\nb\"}\r\n");
  std::vector<EventLine> got;
  (void)reg.queue->take_all(got, std::chrono::milliseconds(0));
  // The process hub outlives this test, so the client is removed before an assertion can return
  // early.
  process_hub().unregister_client(reg.id);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(*got[0], "data: {\"t\":\"chat\",\"text\":\"a b\"}\n\n");
}

TEST(FrameSink, ACollectingSinkKeepsEachThreadsFramesInOrder) {
  CollectingFrameSink sink;
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&sink, t] {
      for (int i = 0; i < 200; ++i) sink.publish_hub_frame(std::to_string(t) + ":" + std::to_string(i));
    });
  for (auto& p : producers) p.join();
  const auto frames = sink.frames();
  ASSERT_EQ(frames.size(), 800u);
  // Threads may interleave freely; next[t] holds the number that thread t's next frame must carry.
  std::vector<int> next(4, 0);
  for (const auto& f : frames) {
    const int t = f[0] - '0';
    EXPECT_EQ(f, std::to_string(t) + ":" + std::to_string(next[t]++));
  }
  sink.clear();
  EXPECT_TRUE(sink.frames().empty());
}

}  // namespace
}  // namespace gc::server
