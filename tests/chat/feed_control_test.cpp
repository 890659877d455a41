// chat_start / chat_stop / chat_running with real feed threads against the fakes.
#include "chat/feed_control.hpp"

#include <gtest/gtest.h>

#include "chat_test_support.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::chat {
namespace {

using namespace test;

struct FeedControlFixture : ::testing::Test {
  FeedEnvironment env() {
    FeedEnvironment e;
    e.emit = events.sink();
    e.frames = &hub;
    e.seams = seams.seams();
    return e;
  }
  // Waits until the running flag of the platform reads `want`.
  bool running_becomes(std::string_view platform, bool want) {
    for (int i = 0; i < 2000; ++i) {
      if (chat_running(state, platform) == want) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  ChatTestState state{app::AppPaths{"/nonexistent", "/nonexistent/tts.py", "/nonexistent/tiktok_helper.py"},
                      "/nonexistent/voices"};
  EventLog events;
  TestSeams seams;
  HubFake hub;  // where the started feeds publish
};

TEST_F(FeedControlFixture, start_refuses_missing_platform_then_missing_channel) {
  struct Case {
    const char* platform;
    const char* channel;
    const char* error;
  };
  const Case cases[] = {
      {"", "chan", "missing platform"},
      {" \t ", "", "missing platform"},
      {"twitch", "   ", "enter your channel / handle first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto r = chat_start(state, env(), c.platform, c.channel, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
  EXPECT_FALSE(state.chat_feeds.find("twitch"));
  EXPECT_EQ(events.count(), 0u);
}

TEST_F(FeedControlFixture, unknown_platform_ends_with_an_error_event_and_not_running) {
  ASSERT_TRUE(chat_start(state, env(), " Myspace ", "chan", std::nullopt));
  auto e = events.next();
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["name"], "chat");
  EXPECT_EQ((*e)["payload"]["kind"], "error");
  EXPECT_EQ((*e)["payload"]["text"], "unknown platform: myspace");
  EXPECT_EQ((*e)["payload"]["transport"], "unknown");
  EXPECT_EQ((*e)["payload"]["capabilities"], json::Value({"chat"}));
  EXPECT_EQ((*e)["payload"]["delivery"], "unknown");
  EXPECT_TRUE(running_becomes("MYSPACE", false));
  // An unknown platform and a platform never started: stop changes nothing, running is false.
  chat_stop(state, "kick");
  EXPECT_FALSE(chat_running(state, "kick"));
  EXPECT_FALSE(state.chat_feeds.find("kick"));
}

TEST_F(FeedControlFixture, twitch_feed_runs_is_replaced_and_stops) {
  auto irc = peers::start_scripted_peer("twitch_chat_peer.mjs", json::Value::object());
  ASSERT_TRUE(irc);
  http::Endpoints e = http::endpoints();
  e.twitch_chat = irc->origin("ws");
  http::ScopedEndpoints scoped(e);

  ASSERT_TRUE(chat_start(state, env(), "  TWITCH ", " #Chan ", std::string("  ")));
  auto connected = events.next_kind("connected");
  ASSERT_TRUE(connected);
  EXPECT_EQ((*connected)["platform"], "twitch");
  EXPECT_EQ((*connected)["transport"], "official-eventsub-and-irc");
  EXPECT_TRUE(chat_running(state, "Twitch"));
  auto first_flags = *state.chat_feeds.find("twitch");

  // A second start replaces the pair: the first feed winds down by itself and says "stopped".
  ASSERT_TRUE(chat_start(state, env(), "twitch", "chan", std::nullopt));
  EXPECT_TRUE(first_flags.stop.load());
  auto second_flags = *state.chat_feeds.find("twitch");
  EXPECT_FALSE(second_flags.stop.same_as(first_flags.stop));
  // The first feed's "stopped" and the second's "connected" come in either order; the chat line waits for both.
  bool first_stopped = false, second_connected = false;
  while (!first_stopped || !second_connected) {
    auto e = events.next(kPatience);
    ASSERT_TRUE(e) << "stopped " << first_stopped << ", connected " << second_connected;
    const std::string kind = (*e)["payload"].value("kind", std::string());
    first_stopped = first_stopped || kind == "stopped";
    second_connected = second_connected || kind == "connected";
  }
  EXPECT_TRUE(second_flags.running.is_running());
  // The line goes to the second feed once it has joined (the fake tells each join).
  ASSERT_TRUE(irc->wait_for("joined"));
  ASSERT_TRUE(irc->wait_for("joined"));

  command(*irc, {{"privmsg", {{"login", "ann"}, {"text", "hi"}, {"channel", "chan"}}}});
  auto post = hub.next_post();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->path, "/chat");

  chat_stop(state, " twitch");
  auto stopped = events.next_kind("stopped");
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->contains("text"));
  EXPECT_TRUE(running_becomes("twitch", false));
  EXPECT_TRUE(state.chat_feeds.find("twitch")) << "an ended feed keeps its entry";
}

TEST_F(FeedControlFixture, a_feed_refusing_its_input_ends_with_its_error_text) {
  ASSERT_TRUE(chat_start(state, env(), "kick", "@@@", std::nullopt));
  auto error = events.next_kind("error");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["text"], "no Kick channel slug given");
  EXPECT_EQ((*error)["transport"], "kick-public-pusher");
  EXPECT_TRUE(running_becomes("kick", false));
}

}  // namespace
}  // namespace gc::chat
