#include "automation/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"

namespace gc::automation {
namespace {

using json::Value;
using test::put;

TEST(Session, start_and_stop_tell_the_overlays) {
  std::vector<std::string> frames;
  const FramePublisher publish = [&](std::string_view f) { frames.emplace_back(f); };
  ManualClock clock{1'714'588'205'000};
  EXPECT_EQ(session_start(publish, clock), 1'714'588'205'000u);
  session_stop(publish);
  clock.set(-5);
  EXPECT_EQ(session_start(publish, clock), 0u);
  EXPECT_THAT(frames, ::testing::ElementsAre(R"({"startedAt":1714588205000,"t":"session"})",
                                             R"({"startedAt":0,"t":"session"})", R"({"startedAt":0,"t":"session"})"));
}

class Analytics : public ::testing::Test {
 protected:
  test::TempDir dir{"gc-analytics"};
  std::filesystem::path root = dir.path();
};

TEST_F(Analytics, keeps_the_last_200_sessions_as_received) {
  Value full = Value::array();
  for (int i = 0; i < 200; ++i) full.push_back(Value{{"n", i}});
  put(analytics_path(root), json::write_json_pretty(full));
  ASSERT_TRUE(record_session(root, Value("a plain string")));
  Value list = get_analytics(root);
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list.front(), (Value{{"n", 1}}));
  EXPECT_EQ(list.back(), "a plain string");
  ASSERT_TRUE(record_session(root, Value(42)));
  list = get_analytics(root);
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list.front(), (Value{{"n", 2}}));
  EXPECT_EQ(list.back(), 42);
}

TEST_F(Analytics, a_file_that_is_no_array_reads_empty_and_is_replaced) {
  EXPECT_EQ(get_analytics(root), Value::array());
  for (const char* text : {R"({"sessions":[]})", "not json", "12"}) {
    SCOPED_TRACE(text);
    put(analytics_path(root), text);
    EXPECT_EQ(get_analytics(root), Value::array());
    const Value record{{"durationMin", 90}, {"follow", 3}};
    ASSERT_TRUE(record_session(root, record));
    EXPECT_EQ(get_analytics(root), Value::array({record}));
  }
}

TEST_F(Analytics, a_failed_write_is_reported) {
  put(analytics_path(root) / "inside", "x");
  auto saved = record_session(root, Value{{"n", 1}});
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message, ::testing::StartsWith("write analytics.json: "));
}

}  // namespace
}  // namespace gc::automation
