// The Kick feed against the channel API + Pusher fake, posting to a stand-in hub.
#include "chat/kick_chat.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "chat/feed_control.hpp"
#include "chat_test_support.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::chat {
namespace {

using namespace test;
using json::Value;

// The channel answer most tests share. Its numbers come back in what they check: id 5 in
// "channel.5", chatroom 7 in "chatrooms.7.v2", and 42 as the live viewer count.
const Value kChannel = {{"json", {{"id", 5}, {"chatroom", {{"id", 7}}}, {"livestream", {{"viewer_count", 42}}}}}};

// Gives a test its hub, its seams and one scripted peer that plays both the channel API and the
// Pusher socket. Tests keep their FeedThread in a local variable, so it is destroyed before the
// members its callback uses.
struct KickFixture : ::testing::Test {
  // Has to run before a feed is started, since it is what points the feed at the peer. A failed
  // assertion in here leaves only this method, not the test that called it.
  void start(Value channels, bool quiet = false) {
    kick = peers::start_scripted_peer("kick_peer.mjs", {{"channels", std::move(channels)}, {"quiet", quiet}});
    ASSERT_TRUE(kick);
    // Starts from the current endpoints and replaces two, so the application key and the other
    // addresses stay as they were.
    http::Endpoints e = http::endpoints();
    e.kick_web = kick->origin("http");
    e.kick_pusher = kick->origin("ws");
    // Held as a member because the override has to last beyond this method. Being declared last,
    // it is destroyed first, while the peer still exists.
    endpoints.emplace(e);
  }
  // The slug is copied into the callback because the feed thread goes on using it after this
  // method returns. Hub and seams are reached through this, so the fixture must outlive the feed.
  std::unique_ptr<FeedThread> run(std::string slug) {
    return std::make_unique<FeedThread>([this, slug](const app::Flag& stop, const StatusCallback& report) {
      return run_kick_chat(slug, hub, stop, report, seams.seams());
    });
  }
  // Both subscriptions were sent and, once Pusher confirmed them, Connected reported.
  void joined(FeedThread& feed, bool confirmed = true) {
    // The order is fixed: the chatroom's subscription is sent before the channel's. Both raise the
    // same event name, so the two waits take them one after the other.
    auto chatroom = kick->wait_for("subscribed");
    ASSERT_TRUE(chatroom);
    EXPECT_EQ((*chatroom)["channel"], "chatrooms.7.v2");
    EXPECT_EQ((*chatroom)["auth"], "");
    auto channel = kick->wait_for("subscribed");
    ASSERT_TRUE(channel);
    EXPECT_EQ((*channel)["channel"], "channel.5");
    // A quiet peer confirms nothing, so no connected report may be awaited from it.
    if (!confirmed) return;
    auto connected = feed.reports.next();
    ASSERT_TRUE(connected);
    EXPECT_EQ(describe(*connected), "connected");
  }
  HubFake hub;
  TestSeams seams;
  std::unique_ptr<peers::PeerProcess> kick;
  // Empty until start() fills it, since the addresses are known only once the peer runs.
  std::optional<http::ScopedEndpoints> endpoints;
};

TEST_F(KickFixture, looks_the_channel_up_subscribes_and_posts_chat_and_alerts) {
  start({{"streamer", kChannel}});
  // The outer spaces and both "@" are dropped and the name is lower-cased before it enters the
  // path, which therefore ends in "streamer".
  auto feed = run("  @@Streamer ");
  auto lookup = kick->wait_for("request");
  ASSERT_TRUE(lookup);
  EXPECT_EQ((*lookup)["path"], "/api/v2/channels/streamer");
  EXPECT_EQ((*lookup)["headers"]["accept"], "application/json");
  EXPECT_TRUE((*lookup)["headers"]["user-agent"].get<std::string>().starts_with("Mozilla/5.0 (Windows NT 10.0;"));
  auto socket = kick->wait_for("connection");
  ASSERT_TRUE(socket);
  EXPECT_EQ((*socket)["path"], "/app/32cbd69e4b950bf97679?protocol=7&client=js&version=8.4.0&flash=false")
      << "the key of Kick's own clients";
  // Compared as raw text, so this also fixes the key order and compact form of the subscription
  // frame.
  auto first = kick->wait_for("message");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["data"], R"({"data":{"auth":"","channel":"chatrooms.7.v2"},"event":"pusher:subscribe"})");
  joined(*feed);

  command(*kick, {{"chat",
                   {{"chatroom", 7}, {"content", "hello kick"}, {"username", "Ann"}, {"color", "#E9113C"},
                    {"badges", {"og", "founder", "vip", "sub_gifter"}}, {"id", "k-1"}}}});
  // Four badges were sent but two are posted: "og" and "sub_gifter" are dropped, "founder" and
  // "vip" keep their order.
  auto chat = hub.next_post();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->path, "/chat");
  EXPECT_EQ(chat->body,
            R"({"badges":["founder","vip"],"capability":"chat","color":"#E9113C","messageId":"k-1",)"
            R"("platform":"kick","t":"chat","text":"hello kick","user":"Ann","userId":"1"})");

  // Alert data may come as a JSON string or as an object; both are read.
  command(*kick, {{"event", "App\\Events\\GiftedSubscriptionsEvent"},
                  {"data", R"({"gifted_usernames":["a","b","c"],"gifter_username":"Santa"})"}});
  // The amount 3 is the length of gifted_usernames, as this event carries no quantity.
  auto gift = hub.next_post();
  ASSERT_TRUE(gift);
  EXPECT_EQ(gift->path, "/fire");
  EXPECT_EQ(gift->body, R"({"capability":"alert","event":"gift_sub","source":"kick","vars":{"amount":3,"name":"Santa"}})");
  // This event has no viewer count. A raid is still posted, with amount 0, because only a missing
  // name suppresses it.
  command(*kick, {{"event", "App\\Events\\StreamHostEvent"}, {"data", {{"host_username", "Raider"}}}});
  auto host = hub.next_post();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->body, R"({"capability":"alert","event":"raid","source":"kick","vars":{"amount":0,"name":"Raider"}})");

  // The server's Pusher ping is answered with a pong.
  command(*kick, {{"pusher_ping", true}});
  // Subscription frames reach the peer as "message" events too, so the pong is picked out by its
  // exact data and not by the event name alone.
  auto pong = kick->wait_for([](const Value& e) {
    return e["event"] == "message" && e["data"] == R"({"data":{},"event":"pusher:pong"})";
  });
  EXPECT_TRUE(pong);
  EXPECT_TRUE(feed->stop());
  EXPECT_TRUE(kick->wait_for("close"));
}

// What Kick's chatroom channel sends when a moderator deletes a message or bans (or times out) a viewer.
TEST_F(KickFixture, deleted_messages_and_banned_viewers_leave_the_chat) {
  start({{"streamer", kChannel}});
  auto feed = run("streamer");
  joined(*feed);
  // The event has two ids: d-1 for the deletion itself and k-1 for the chat message. The removal
  // must carry k-1, the id under which the line was posted.
  command(*kick, {{"event", "App\\Events\\MessageDeletedEvent"}, {"channel", "chatrooms.7.v2"},
                  {"data", R"({"id":"d-1","message":{"id":"k-1"},"aiModerated":false,"violatedRules":[]})"}});
  // Here the viewer to remove is user, id 1, and not the moderator in banned_by. The numeric id
  // becomes the text "1", the form chat lines use for userId.
  command(*kick, {{"event", "App\\Events\\UserBannedEvent"}, {"channel", "chatrooms.7.v2"},
                  {"data", R"({"id":"b-1","user":{"id":1,"username":"Ann","slug":"ann"},)"
                           R"("banned_by":{"id":0,"username":"mod","slug":"mod"},"permanent":false,"duration":5})"}});
  command(*kick, {{"event", "App\\Events\\MessageDeletedEvent"}, {"channel", "chatrooms.7.v2"}, {"data", R"({"id":"d-2"})"}});
  // Both removals are read before the silence check below, so a post found there can only come
  // from the third event.
  for (const char* want : {R"({"messageId":"k-1","platform":"kick","t":"chat_remove"})",
                           R"({"platform":"kick","t":"chat_remove","userId":"1"})"}) {
    auto post = hub.next_post();
    ASSERT_TRUE(post) << want;
    EXPECT_EQ(post->path, "/chat");
    EXPECT_EQ(post->body, want);
  }
  EXPECT_FALSE(hub.next_post(200ms)) << "a delete that names no message removes nothing";
  EXPECT_TRUE(feed->stop());
}

// The fake clock moves by 59,999, 1, 120,000 and 1 ms. Keep-alives are due at 60,000 and 180,000
// in total, and the watchdog must trip at 180,001 but not at 180,000. Sending a keep-alive does
// not count as data received, or the silence would start again at each one.
TEST_F(KickFixture, keep_alive_every_minute_and_silence_watchdog_after_three) {
  start({{"streamer", kChannel}}, /*quiet=*/true);  // a half-open socket: keep-alives get no answer
  auto feed = run("streamer");
  joined(*feed, /*confirmed=*/false);
  seams.clock.advance(59'999);
  // The 300 ms are real time. They give the feed room to send a keep-alive too early, which the
  // fake clock alone would not reveal.
  EXPECT_FALSE(kick->wait_for("ping", 300ms)) << "no keep-alive before a whole minute";
  seams.clock.advance(1);
  ASSERT_TRUE(kick->wait_for("ping"));
  seams.clock.advance(120'000);
  ASSERT_TRUE(kick->wait_for("ping")) << "the next keep-alive a minute or more after the last";
  // Makes sure the loop has looked at the new time. The next check does not wait, so without this
  // it could pass before the feed had judged the 180 seconds.
  ASSERT_TRUE(seams.clock.seen_by_loop());
  EXPECT_FALSE(feed->reports.next(0ms)) << "exactly 180 s is still tolerated";
  seams.clock.advance(1);
  auto silent = feed->reports.next();
  ASSERT_TRUE(silent);
  EXPECT_EQ(describe(*silent), "status: kick chat reconnecting… (no data for 180s (half-open socket), reconnecting)");
  // Every reconnection looks the channel up again.
  ASSERT_TRUE(kick->wait_for("request"));
  // Two look-ups are taken because the one made at the start was never read from the peer's
  // events. Only the second proves that the feed asked again.
  ASSERT_TRUE(kick->wait_for("request"));
  EXPECT_TRUE(feed->stop());
}

TEST_F(KickFixture, lookup_failures_are_reported_and_retried) {
  // The slug selects the failure: a refused status, a body that is not JSON, or an answer in which
  // one of the two ids is missing or negative. A negative id is reported just like a missing one.
  start({{"gone", {{"status", 404}}},
         {"walled", {{"status", 403}}},
         {"garbled", {{"raw", "{not json"}}},
         {"nochat", {{"json", {{"id", 5}}}}},
         {"noid", {{"json", {{"chatroom", {{"id", 7}}}}}}},
         {"negative", {{"json", {{"id", -5}, {"chatroom", {{"id", 7}}}}}}}});
  struct Case {
    const char* slug;
    const char* status;
  };
  const Case cases[] = {
      {"gone", "status: kick chat reconnecting… (no such Kick channel: gone)"},
      {"walled", "status: kick chat reconnecting… (Kick refused the channel look-up (403): its bot protection turns "
                 "away programs that are not a browser. Enter your chatroom id in the chat card to connect without it)"},
      {"nochat", "status: kick chat reconnecting… (couldn't find chatroom id in Kick response)"},
      {"noid", "status: kick chat reconnecting… (couldn't find channel id in Kick response)"},
      {"negative", "status: kick chat reconnecting… (couldn't find channel id in Kick response)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    auto feed = run(c.slug);
    auto first = feed->reports.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(describe(*first), c.status);
    // One report could come from a feed that gives up after its first failure. A second one with
    // the same text shows that the look-up was repeated.
    auto again = feed->reports.next();
    ASSERT_TRUE(again);
    EXPECT_EQ(describe(*again), c.status) << "tried again after the wait";
    EXPECT_TRUE(feed->stop());
  }
  // Kept out of the table because only the start of the message is fixed; the reason in the
  // brackets is not pinned down here.
  auto feed = run("garbled");
  auto first = feed->reports.next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(describe(*first).starts_with("status: kick chat reconnecting… (")) << describe(*first);
  EXPECT_TRUE(feed->stop());
}

// Kick's bot protection keeps refusing a program: the feed says so at the first refusal and asks less and less often.
TEST_F(KickFixture, a_refused_lookup_is_said_at_once_and_asked_again_less_often) {
  start({{"walled", {{"status", 403}}}});
  // Counts the feed's sleeps. Stored at each report, the count tells how long the feed waited
  // between look-ups without the test having to wait that long.
  std::atomic<int> steps{0};
  std::vector<int> at_report;
  std::mutex mu;
  auto s = seams.seams();
  // Ignores the requested duration and sleeps 1 ms, so hundreds of steps pass quickly while the
  // count stays exact.
  s.sleep = [&](std::chrono::milliseconds) {
    ++steps;
    std::this_thread::sleep_for(1ms);
  };
  // The counter, the list and the mutex are captured by reference, so they are declared before the
  // feed and outlive its thread. The seams are copied.
  auto feed = std::make_unique<FeedThread>([&, s](const app::Flag& stop, const StatusCallback& report) {
    return run_kick_chat("walled", hub, stop,
                         [&](const ChatStatus& st) {
                           {
                             // The count is stored before the report is passed on. Once the test
                             // has received a report, its entry is therefore already in the list.
                             std::lock_guard lock(mu);
                             at_report.push_back(steps.load());
                           }
                           report(st);
                         },
                         s);
  });
  for (int i = 0; i < 4; ++i) {
    auto r = feed->reports.next();
    ASSERT_TRUE(r);
    EXPECT_NE(describe(*r).find("Kick refused the channel look-up (403)"), std::string::npos) << describe(*r);
  }
  // The feed is stopped before the list is compared, because a fifth look-up would add an entry
  // and break the comparison.
  EXPECT_TRUE(feed->stop());
  std::lock_guard lock(mu);
  // The gaps are 50, 100 and 200 steps, which add up to 50, 150 and 350. With 50 steps for 5 s, a
  // step stands for 100 ms. The leading 0 means that the first refusal is reported before any
  // sleep.
  EXPECT_EQ(at_report, (std::vector<int>{0, 50, 150, 350})) << "5 s, then 10 s, then 20 s between look-ups";
  // At 100 ms a step, 6000 steps make 600 s. Doubling from 5 s would have passed that long before
  // an argument of 30, so this checks the cap.
  EXPECT_EQ(kick_lookup_wait_steps(30), 6000) << "at most 10 minutes";
}

// With the chatroom id (the chat card's setting) the socket starts without asking the channel API.
TEST_F(KickFixture, a_chatroom_id_reads_chat_without_the_lookup) {
  // The channel answers 403, so a feed that did look it up would report the refusal and not reach
  // the subscription.
  start({{"walled", {{"status", 403}}}});
  auto feed = std::make_unique<FeedThread>([this](const app::Flag& stop, const StatusCallback& report) {
    // Goes through start_chat, which takes the chatroom id as text. The spaces around the 7 are
    // dropped before it is read.
    return start_chat("kick", "walled", std::string(" 7 "), hub, stop, report, seams.seams());
  });
  auto chatroom = kick->wait_for("subscribed");
  ASSERT_TRUE(chatroom);
  // Only the chatroom's subscription is awaited: the channel's name needs the channel id, and that
  // comes from the look-up.
  EXPECT_EQ((*chatroom)["channel"], "chatrooms.7.v2");
  auto connected = feed->reports.next();
  ASSERT_TRUE(connected);
  EXPECT_EQ(describe(*connected), "connected");
  command(*kick, {{"chat", {{"chatroom", 7}, {"content", "hi"}, {"username", "Ann"}, {"id", "k-2"}}}});
  auto chat = hub.next_post();
  ASSERT_TRUE(chat);
  EXPECT_NE(chat->body.find(R"("text":"hi")"), std::string::npos);
  EXPECT_TRUE(feed->stop());
  EXPECT_FALSE(kick->wait_for("request", 200ms)) << "the channel API was never asked";

  // Called on the test's own thread, so a bad id has to be refused before the feed starts to run.
  // Zero and negative numbers are refused, and "7x" shows that the whole text must be a number.
  for (const char* bad : {"abc", "-7", "0", "7x"}) {
    app::Flag stop;
    Reports reports;
    auto refused = start_chat("kick", "walled", std::string(bad), hub, stop, reports.callback(), seams.seams());
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "the Kick chatroom id is a number (chatroom.id on Kick's channel page)");
  }
}

TEST_F(KickFixture, server_close_reconnects_and_stop_during_the_wait_returns) {
  start({{"streamer", kChannel}});
  auto feed = run("streamer");
  joined(*feed);
  command(*kick, {{"close", 4200}});
  EXPECT_EQ(describe(*feed->reports.next()), "status: kick chat closed, reconnecting…");
  // Passes only when the feed subscribes to both channels again and reports connected a second
  // time.
  joined(*feed);
  EXPECT_TRUE(feed->stop());
}

// Pusher refuses an application key it does not know (pusher:error 4001, then a close): the feed says so with the
// code and ends instead of reconnecting every 3 s, and it never claimed to be connected.
TEST_F(KickFixture, a_refused_key_is_shown_with_its_code_and_ends_the_feed) {
  start({{"streamer", kChannel}});
  // Read after start(), so the copy already holds the peer's addresses and only the key differs.
  // The override is declared before the feed and is therefore still in force while the feed runs.
  http::Endpoints e = http::endpoints();
  e.kick_pusher_key = "0ld0ld0ld0ld";
  http::ScopedEndpoints other_key(e);
  auto feed = run("streamer");
  auto socket = kick->wait_for("connection");
  ASSERT_TRUE(socket);
  EXPECT_EQ((*socket)["path"], "/app/0ld0ld0ld0ld?protocol=7&client=js&version=8.4.0&flash=false");
  const std::string error =
      "Pusher error 4001 (App key 0ld0ld0ld0ld not in this cluster. Did you forget to specify the cluster?)";
  auto shown = feed->reports.next();
  ASSERT_TRUE(shown);
  EXPECT_EQ(describe(*shown), "status: kick chat: " + error);
  // Here stop() hands back the result the feed ended with. A feed that was still running would
  // have ended with success, as in the other tests.
  auto ended = feed->stop();
  ASSERT_FALSE(ended) << "the feed ended by itself";
  EXPECT_EQ(ended.error().message, "kick chat stopped: " + error);
  // No waiting is needed: the feed has ended, so anything it had to report is already there.
  EXPECT_FALSE(feed->reports.next(0ms)) << "no connected, no reconnect";
}

// Errors Pusher sends on a joined connection: shown with their code; only 4000-4099 end the feed.
TEST_F(KickFixture, pusher_errors_that_allow_a_retry_keep_the_feed) {
  start({{"streamer", kChannel}});
  auto feed = run("streamer");
  joined(*feed);
  struct Case {
    Value error;
    const char* shown;
  };
  // The codes 4201 and 4100 lie outside the range that ends a feed. A null code is no reason to
  // stop either; the number is then simply left out of the text.
  const std::vector<Case> cases = {
      {{{"code", 4201}, {"message", "Pong reply not received"}},
       "status: kick chat: Pusher error 4201 (Pong reply not received)"},
      {{{"code", nullptr}, {"message", "Subscription rate limit"}}, "status: kick chat: Pusher error (Subscription rate limit)"},
      {{{"code", 4100}, {"message", "Over capacity"}}, "status: kick chat: Pusher error 4100 (Over capacity)"},
  };
  for (const auto& c : cases) {
    command(*kick, {{"pusher_error", c.error}});
    auto shown = feed->reports.next();
    ASSERT_TRUE(shown);
    EXPECT_EQ(describe(*shown), c.shown);
  }
  // Sent after all the errors. Its arrival at the hub shows that none of them ended the read loop.
  command(*kick, {{"chat", {{"chatroom", 7}, {"content", "still here"}, {"username", "Ann"}}}});
  auto chat = hub.next_post();
  ASSERT_TRUE(chat) << "the feed is still reading";
  EXPECT_TRUE(feed->stop());
}

// Nothing is left of this slug once the spaces and "@" are removed. It needs no peer, because the
// refusal has to come before any look-up or status report.
TEST(KickChat, refuses_an_empty_slug) {
  Reports reports;
  app::Flag stop;
  HubFake hub;  // nothing may reach it
  auto r = run_kick_chat(" @@ ", hub, stop, reports.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no Kick channel slug given");
  EXPECT_EQ(reports.count(), 0u);
}

// Pusher frames straight into the handler: what each event posts (or not).
TEST(KickFrames, alert_events_map_names_and_amounts) {
  HubFake hub;
  // A name is taken from the top-level field or from the nested user, gifter or host object.
  // Without one, a gift is posted as "Anonymous", while a subscription or a host posts nothing.
  struct Case {
    const char* name;
    Value frame;
    const char* body;  // nullptr: nothing posted
  };
  // Puts the data in as given, so a case chooses between an object and a string of JSON. Alerts
  // accept both forms; chat messages are read only from a string.
  auto ev = [](const char* event, Value data) { return Value{{"event", event}, {"data", std::move(data)}}; };
  // Amounts follow precedence. For a subscription, months decides whenever it is present: "3" is
  // no number and gives 1 although duration is 6, and 0 also gives 1. For gifts, gifted_usernames
  // shuts out giftees even when it is no array, so quantity 5 beats the four giftees. An empty
  // list counts as 1. For a host, viewers that are no whole number, such as 1.5, give 0.
  const std::vector<Case> cases = {
      {"sub months 0 counts 1", ev("App\\Events\\SubscriptionEvent", {{"username", "a"}, {"months", 0}}),
       R"({"capability":"alert","event":"subscription","source":"kick","vars":{"amount":1,"name":"a"}})"},
      {"sub nested name, duration", ev("App\\Events\\SubscriptionEvent", {{"user", {{"username", "b"}}}, {"duration", 6}}),
       R"({"capability":"alert","event":"subscription","source":"kick","vars":{"amount":6,"name":"b"}})"},
      {"sub months wins over duration even when bad",
       ev("App\\Events\\SubscriptionEvent", {{"username", "c"}, {"months", "3"}, {"duration", 6}}),
       R"({"capability":"alert","event":"subscription","source":"kick","vars":{"amount":1,"name":"c"}})"},
      {"sub without a name", ev("App\\Events\\SubscriptionEvent", {{"username", ""}, {"months", 2}}), nullptr},
      {"gift without a gifter", ev("App\\Events\\GiftedSubscriptionsEvent", {{"quantity", 2}}),
       R"({"capability":"alert","event":"gift_sub","source":"kick","vars":{"amount":2,"name":"Anonymous"}})"},
      {"gift with an empty list", ev("App\\Events\\GiftedSubscriptionsEvent", {{"gifted_usernames", Value::array()}}),
       R"({"capability":"alert","event":"gift_sub","source":"kick","vars":{"amount":1,"name":"Anonymous"}})"},
      {"gift list not an array: quantity decides, giftees ignored",
       ev("App\\Events\\GiftedSubscriptionsEvent",
          {{"gifted_usernames", "x"}, {"giftees", {1, 2, 3, 4}}, {"quantity", 5}, {"gifter", {{"username", "g"}}}}),
       R"({"capability":"alert","event":"gift_sub","source":"kick","vars":{"amount":5,"name":"g"}})"},
      {"gift giftees", ev("App\\Events\\GiftedSubscriptionsEvent", {{"giftees", {1, 2}}}),
       R"({"capability":"alert","event":"gift_sub","source":"kick","vars":{"amount":2,"name":"Anonymous"}})"},
      {"host viewers", ev("App\\Events\\StreamHostEvent", {{"host", {{"username", "h"}}}, {"viewers", 12}}),
       R"({"capability":"alert","event":"raid","source":"kick","vars":{"amount":12,"name":"h"}})"},
      {"host viewers not a number", ev("App\\Events\\StreamHostEvent", {{"username", "h"}, {"number_viewers", 1.5}}),
       R"({"capability":"alert","event":"raid","source":"kick","vars":{"amount":0,"name":"h"}})"},
      {"host without a name", ev("App\\Events\\StreamHostEvent", {{"viewers", 12}}), nullptr},
      {"alert data string that is not JSON", ev("App\\Events\\StreamHostEvent", "{oops"), nullptr},
      {"chat data as an object is dropped",
       ev("App\\Events\\ChatMessageEvent", {{"content", "x"}, {"sender", {{"username", "u"}}}}), nullptr},
      {"chat without text", ev("App\\Events\\ChatMessageEvent", R"({"content":"","sender":{"username":"u"}})"), nullptr},
      {"chat without user", ev("App\\Events\\ChatMessageEvent", R"({"content":"x","sender":{}})"), nullptr},
      {"chat, no identity", ev("App\\Events\\ChatMessageEvent", R"({"content":"x","sender":{"username":"u"}})"),
       R"({"capability":"chat","color":"","platform":"kick","t":"chat","text":"x","user":"u"})"},
      {"unknown event", ev("App\\Events\\PinnedMessageCreatedEvent", {{"username", "u"}}), nullptr},
  };
  std::vector<std::string> sent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle_kick_frame(json::write_json_compact(c.frame), hub, [&](std::string_view s) { sent.emplace_back(s); });
    // Cases without a body do not wait here, which would slow the table. A stray post of theirs
    // would be read by a later case, whose body would not match, or be found by the silence check
    // at the end.
    if (c.body) {
      auto post = hub.next_post();
      ASSERT_TRUE(post);
      EXPECT_EQ(post->body, c.body);
    }
  }
  // Frames that are not JSON or carry no event name are ignored too; none of the above answered anything.
  handle_kick_frame("{not json", hub, [&](std::string_view s) { sent.emplace_back(s); });
  // Valid JSON, but the event name is a number, so it must be ignored without raising an error.
  handle_kick_frame(R"({"event":5})", hub, [&](std::string_view s) { sent.emplace_back(s); });
  EXPECT_FALSE(hub.next_post(300ms)) << "a case without a body posted something";
  EXPECT_TRUE(sent.empty());
}

TEST_F(KickFixture, live_viewers_only_for_a_live_readable_channel) {
  // Covers the ways to have no count: a null livestream, a count that is text, and a refused
  // look-up. The "odd" answer has no ids, so its empty result comes without any error being raised
  // to the caller.
  start({{"live", kChannel},
         {"offline", {{"json", {{"id", 5}, {"chatroom", {{"id", 7}}}, {"livestream", nullptr}}}}},
         {"odd", {{"json", {{"livestream", {{"viewer_count", "12"}}}}}}},
         {"walled", {{"status", 403}}}});
  // The slug is cleaned as for the feed, so " @Live" finds "live". A slug of spaces only gives an
  // empty result, just as an unreadable channel does.
  EXPECT_EQ(kick_live_viewers(" @Live"), std::optional<std::uint64_t>(42));
  EXPECT_EQ(kick_live_viewers("offline"), std::nullopt);
  EXPECT_EQ(kick_live_viewers("odd"), std::nullopt);
  EXPECT_EQ(kick_live_viewers("walled"), std::nullopt);
  EXPECT_EQ(kick_live_viewers("  "), std::nullopt);
}

}  // namespace
}  // namespace gc::chat
