/*
 * Checks the payloads that chat status reports become on their way to the dashboard. One test
 * calls the payload builder directly and compares whole compact strings, so a renamed field,
 * another key order or another number format fails it. The others push reports through the
 * forwarding functions into an EventLog sink and take them back in the order they were sent. Where
 * a payload carries a time, it comes from a ManualClock, which makes observedAt a fixed number.
 */
#include "chat/chat_status.hpp"

#include <gtest/gtest.h>

#include "chat_test_support.hpp"

namespace gc::chat {
namespace {

TEST(ChatStatus, payload_carries_the_platform_description_in_key_order) {
  const ManualClock clock(1'700'000'123'456);
  struct Case {
    const char* platform;
    const char* body;
  };
  // The last row differs from the first only in its capital T, and it gets the unknown transport
  // and chat as its sole capability: the lookup is case-sensitive, while the platform text is
  // echoed as given.
  const Case cases[] = {
      {"twitch", R"({"capabilities":["chat","follow","subscription","bits","raid"],"delivery":"best-effort",)"
                 R"("kind":"status","observedAt":1700000123456,"platform":"twitch","text":"t",)"
                 R"("transport":"official-eventsub-and-irc"})"},
      {"kick", R"({"capabilities":["chat","subscription","gift-sub","raid"],"delivery":"best-effort","kind":"status",)"
               R"("observedAt":1700000123456,"platform":"kick","text":"t","transport":"kick-public-pusher"})"},
      {"youtube", R"({"capabilities":["chat","super-chat","membership"],"delivery":"provider-cadence","kind":"status",)"
                  R"("observedAt":1700000123456,"platform":"youtube","text":"t","transport":"official-youtube-data-api"})"},
      {"tiktok", R"({"capabilities":["chat","comments","best-effort-gifts","best-effort-follows",)"
                 R"("best-effort-subscriptions"],"delivery":"best-effort","kind":"status","observedAt":1700000123456,)"
                 R"("platform":"tiktok","text":"t","transport":"tiktoklive-helper"})"},
      {"Twitch", R"({"capabilities":["chat"],"delivery":"unknown","kind":"status","observedAt":1700000123456,)"
                 R"("platform":"Twitch","text":"t","transport":"unknown"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    EXPECT_EQ(json::write_json_compact(chat_status_payload(c.platform, "status", "t", clock)), c.body);
  }
  // A time of -5 ms is held at 0 instead of wrapping to a huge unsigned number.
  const ManualClock before_1970(-5);
  EXPECT_EQ(chat_status_payload("kick", "stopped", std::nullopt, before_1970)["observedAt"], 0u);
}

TEST(ChatStatus, reports_map_to_kinds_and_connected_has_no_text) {
  test::EventLog log;
  const ManualClock clock(1000);
  forward_chat_status(log.sink(), "twitch", StatusReport{"twitch chat closed, reconnecting…"}, clock);
  forward_chat_status(log.sink(), "twitch", ConnectedReport{}, clock);
  forward_chat_status(log.sink(), "kick", ErrorReport{"boom"}, clock);
  // Each next() takes one event, so these reads must stay in the order of the three forwards
  // above.
  auto status = *log.next();
  EXPECT_EQ(status["name"], "chat");
  EXPECT_EQ(status["payload"]["kind"], "status");
  EXPECT_EQ(status["payload"]["text"], "twitch chat closed, reconnecting…");
  EXPECT_EQ(status["payload"]["transport"], "official-eventsub-and-irc");
  EXPECT_EQ(status["payload"]["delivery"], "best-effort");
  auto connected = (*log.next())["payload"];
  EXPECT_EQ(connected["kind"], "connected");
  EXPECT_FALSE(connected.contains("text"));
  auto error = (*log.next())["payload"];
  EXPECT_EQ(error["kind"], "error");
  EXPECT_EQ(error["text"], "boom");
}

TEST(ChatStatus, signed_in_youtube_events_are_reduced_and_errors_read_as_status) {
  test::EventLog log;
  // This path takes no clock and leaves out observedAt, transport, delivery and capabilities. It
  // also turns an ErrorReport into kind status, where forward_chat_status keeps kind error.
  forward_youtube_chat_status(log.sink(), ErrorReport{"quota"});
  forward_youtube_chat_status(log.sink(), ConnectedReport{});
  emit_youtube_chat_event(log.sink(), "account", "Connected as Me");
  EXPECT_EQ(json::write_json_compact((*log.next())["payload"]), R"({"kind":"status","platform":"youtube","text":"quota"})");
  EXPECT_EQ(json::write_json_compact((*log.next())["payload"]), R"({"kind":"connected","platform":"youtube"})");
  EXPECT_EQ(json::write_json_compact((*log.next())["payload"]),
            R"({"kind":"account","platform":"youtube","text":"Connected as Me"})");
}

}  // namespace
}  // namespace gc::chat
