/*
 * Compares the JSON built for chat lines, removals and alerts with complete expected texts, so a
 * missing member, an extra one or a changed key order fails. The builders are called directly
 * first, which covers the rules for what is left out. The same data then goes through the posting
 * functions into a fake hub, where the path of a post shows which road it took: /chat for lines
 * and removals, /fire for alerts. The last test turns to the loopback poster and runs it against a
 * scripted HTTP peer, comparing whole error texts.
 */
#include "chat/feed_payloads.hpp"

#include <gtest/gtest.h>

#include "chat_test_support.hpp"
#include "common/hub_poster.hpp"
#include "peers/loopback_ports.hpp"

namespace gc::chat {
namespace {

using json::Value;
using gc::test::post_to_loopback_hub;

// The result is dereferenced unchecked, so the text must be valid JSON. The text "null" is valid
// and gives a JSON null, not an absent result.
Value parse(std::string_view text) { return *json::json_from_text(text); }

// An event id is lifted out of vars only when it is a string in a top-level object: "abc" becomes
// eventId. A number or null is removed without a replacement, and vars that are null or an array
// go through untouched.
TEST(AlertPayload, event_id_and_vars_follow_the_variables) {
  struct Case {
    const char* name;
    ChatPlatform platform;
    AlertKind kind;
    const char* vars;
    const char* body;
  };
  // Keys are written in sorted order whatever the input order: name before amount goes in, amount
  // before name comes out.
  const Case cases[] = {
      {"kick gift of five", ChatPlatform::Kick, AlertKind::GiftSub, R"({"name":"gifter","amount":5})",
       R"({"capability":"alert","event":"gift_sub","source":"kick","vars":{"amount":5,"name":"gifter"}})"},
      {"string event id moves out of vars", ChatPlatform::Youtube, AlertKind::Tip,
       R"({"_event_id":"abc","amount":"$5.00","name":"ann"})",
       R"({"capability":"alert","event":"tip","eventId":"abc","source":"youtube","vars":{"amount":"$5.00","name":"ann"}})"},
      {"numeric event id is dropped", ChatPlatform::Kick, AlertKind::Raid, R"({"_event_id":7,"name":"h"})",
       R"({"capability":"alert","event":"raid","source":"kick","vars":{"name":"h"}})"},
      {"null event id is dropped", ChatPlatform::Kick, AlertKind::Subscription, R"({"_event_id":null})",
       R"({"capability":"alert","event":"subscription","source":"kick","vars":{}})"},
      {"null vars pass through", ChatPlatform::Tiktok, AlertKind::Follow, "null",
       R"({"capability":"alert","event":"follow","source":"tiktok","vars":null})"},
      {"array vars pass through", ChatPlatform::Twitch, AlertKind::Bits, R"([{"_event_id":"x"}])",
       R"({"capability":"alert","event":"bits","source":"twitch","vars":[{"_event_id":"x"}]})"},
      {"nested keys sorted too", ChatPlatform::Kick, AlertKind::Tip, R"({"z":{"b":1,"a":2},"a":0})",
       R"({"capability":"alert","event":"tip","source":"kick","vars":{"a":0,"z":{"a":2,"b":1}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::write_json_compact(build_alert_payload(c.platform, c.kind, parse(c.vars))), c.body);
  }
}

// An absent message id and an empty one are both left out, as are empty badges, a false first flag
// and empty ids. The colour is the exception and is written even when empty.
TEST(ChatPayload, optional_members_appear_only_when_they_carry_something) {
  struct Case {
    const char* name;
    // Filled by position: user, colour, text, badges, first flag, message id, user id, source room
    // id. The last two are both text, so swapping them would compile; "everything" uses 42 and 55
    // to tell them apart.
    ChatLine line;
    const char* body;
  };
  const Case cases[] = {
      {"bare line, empty id", {"ann", "#FF0000", "hi", {}, false, std::string(), {}, {}},
       R"({"capability":"chat","color":"#FF0000","platform":"kick","t":"chat","text":"hi","user":"ann"})"},
      {"empty colour stays", {"ann", "", "hi", {}, false, std::nullopt, {}, {}},
       R"({"capability":"chat","color":"","platform":"kick","t":"chat","text":"hi","user":"ann"})"},
      {"everything", {"Bo", "#00F", "yo \"there\"", {"moderator", "subscriber"}, true, std::string("m-1"), "42", "55"},
       R"({"badges":["moderator","subscriber"],"capability":"chat","color":"#00F","first":true,"messageId":"m-1",)"
       R"("platform":"kick","sourceRoomId":"55","t":"chat","text":"yo \"there\"","user":"Bo","userId":"42"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::write_json_compact(build_chat_payload(ChatPlatform::Kick, c.line)), c.body);
  }
}

// The message id wins when both ids are given: {"m-1", "9"} writes no userId. With neither id,
// only the platform is left to say whose lines go.
TEST(ChatPayload, removals_name_a_message_a_viewer_or_every_line) {
  EXPECT_EQ(json::write_json_compact(build_chat_removal(ChatPlatform::Twitch, {"m-1", "9"})),
            R"({"messageId":"m-1","platform":"twitch","t":"chat_remove"})");
  EXPECT_EQ(json::write_json_compact(build_chat_removal(ChatPlatform::Youtube, {"", "UC1"})),
            R"({"platform":"youtube","t":"chat_remove","userId":"UC1"})");
  EXPECT_EQ(json::write_json_compact(build_chat_removal(ChatPlatform::Kick, {})), R"({"platform":"kick","t":"chat_remove"})");
}

// Posts are read back in the order they were sent, so a post that is missing or doubled shifts the
// ones after it and fails there.
TEST(HubPost, publishes_chat_frames_and_alerts_each_on_its_road) {
  test::HubFake hub;
  post_chat_message(ChatPlatform::Twitch, hub, {"ann", "", "hi", {}, false, std::nullopt, {}, {}});
  post_chat_removal(ChatPlatform::Twitch, hub, {"m-1", ""});
  post_alert(ChatPlatform::Kick, hub, AlertKind::Raid, {{"name", "h"}, {"amount", 3}});
  auto chat = hub.next_post();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->path, "/chat");
  EXPECT_EQ(chat->body, R"({"capability":"chat","color":"","platform":"twitch","t":"chat","text":"hi","user":"ann"})");
  auto removal = hub.next_post();
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->path, "/chat");
  EXPECT_EQ(removal->body, R"({"messageId":"m-1","platform":"twitch","t":"chat_remove"})");
  auto fire = hub.next_post();
  ASSERT_TRUE(fire);
  EXPECT_EQ(fire->path, "/fire");
  EXPECT_EQ(fire->body, R"({"capability":"alert","event":"raid","source":"kick","vars":{"amount":3,"name":"h"}})");
}

// The tests' poster for speaking HTTP to a hub, as outside programs do.
TEST(LoopbackHubPoster, answers_the_status_or_names_what_went_wrong) {
  auto peer = peers::start_scripted_peer(
      "http_peer.mjs", {{"routes",
                         {{{"path", "/chat"}, {"answer", {{"status", 403}, {"body", "Forbidden"}}}},
                          {{"path", "/fire"}, {"answer", {{"raw", "not http at all\r\n\r\n"}}}},
                          {{"path", "/late"}, {"answer", {{"hold", true}}}}}}});
  ASSERT_TRUE(peer);
  const auto port = static_cast<unsigned short>(peer->port());
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  // Folds success into "ok", so a post that wrongly succeeds shows up as a text mismatch and
  // error() is never called on a success.
  auto error_of = [](const Result<int>& r) { return r ? std::string("ok") : r.error().message; };
  EXPECT_EQ(error_of(post_to_loopback_hub(port, "/chat", "{}")), origin + ": status code 403");
  // The body sent was "{}", hence the content length of 2. The host header has to carry the port
  // as well as the address.
  auto request = peer->wait_for("request");
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["headers"]["host"], "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ((*request)["headers"]["content-length"], "2");
  EXPECT_EQ(error_of(post_to_loopback_hub(port, "/fire", "{}")), origin + ": Bad Status: no status line");
  // A hub that never answers costs the poster its patience, no more.
  EXPECT_EQ(error_of(post_to_loopback_hub(port, "/late", "{}", std::chrono::milliseconds(200))),
            origin + ": Network Error: timed out");
  // This port is not the peer's, so the expected text is built from it and cannot reuse origin.
  peers::RefusingPort closed;
  EXPECT_EQ(error_of(post_to_loopback_hub(closed.port(), "/chat", "{}")),
            "http://127.0.0.1:" + std::to_string(closed.port()) + ": Connection Failed: Connection refused");
}

}  // namespace
}  // namespace gc::chat
