// The Twitch feed against the IRC-over-WebSocket fake, posting to a stand-in hub.
#include "chat/twitch_chat.hpp"

#include <gtest/gtest.h>

#include "chat_test_support.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::chat {
namespace {

using namespace test;

// Runs the Twitch feed between two fakes: a scripted IRC peer in its own process and a hub that
// records what is posted to it. SetUp starts the peer and then points the chat endpoint at it, so
// a feed made by run() connects there. A test makes the peer send with command(), reads the
// relayed messages from the hub, and reads connection changes from the feed's reports. It waits
// for "joined" before sending, so that a connection is there to receive the lines. Time comes from
// the seams' clock, which lets minutes of silence pass at once.
struct TwitchFixture : ::testing::Test {
  void SetUp() override {
    irc = peers::start_scripted_peer("twitch_chat_peer.mjs", script);
    ASSERT_TRUE(irc);
    // Starts from the current endpoints and changes only the chat address, leaving the others as
    // they were.
    http::Endpoints e = http::endpoints();
    e.twitch_chat = irc->origin("ws");
    // Held in an optional because the address is known only once the peer runs. Being declared
    // after irc, the override is destroyed before the peer.
    endpoints.emplace(e);
  }
  std::unique_ptr<FeedThread> run(std::string channel) {
    // The lambda uses the fixture's hub and seams through this, so the returned feed must not
    // outlive the fixture; the tests keep it in a local variable.
    return std::make_unique<FeedThread>([this, channel](const app::Flag& stop, const StatusCallback& report) {
      return run_twitch_chat(channel, hub, stop, report, seams.seams());
    });
  }
  json::Value script = json::Value::object();
  HubFake hub;
  TestSeams seams;
  std::unique_ptr<peers::PeerProcess> irc;
  std::optional<http::ScopedEndpoints> endpoints;
};

TEST_F(TwitchFixture, joins_anonymously_and_posts_chat_lines_in_order) {
  auto feed = run(" #MyChannel11 ");
  auto joined = irc->wait_for("joined");
  ASSERT_TRUE(joined);
  // The name is trimmed, loses its hash and is lowercased: " #MyChannel11 " becomes "mychannel11".
  EXPECT_EQ((*joined)["channel"], "mychannel11");
  EXPECT_EQ((*joined)["nick"], "justinfan20021");
  std::vector<std::string> sent;
  for (int i = 0; i < 4; ++i) sent.push_back((*irc->wait_for("line"))["line"].get<std::string>());
  ASSERT_EQ(sent.size(), 4u);
  // Tags are requested ahead of the join, because badges, colours and message ids reach the feed
  // only as tags.
  EXPECT_EQ(sent[0], "CAP REQ :twitch.tv/tags twitch.tv/commands");
  // Five characters for "PASS " and ten for what follows it.
  EXPECT_EQ(sent[1].size(), 15u);
  EXPECT_TRUE(sent[1].starts_with("PASS "));
  EXPECT_EQ(sent[2], "NICK justinfan20021");
  EXPECT_EQ(sent[3], "JOIN #mychannel11");
  auto first = feed->reports.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(describe(*first), "connected");

  // Two messages in one frame, a notice between them, a line without text, then a first message.
  command(*irc, {{"lines",
                  {"@badges=moderator/1,subscriber/12,moderator/1,glitchcon2020/1;color=#FF4500;display-name=Ann;"
                   "id=m-1 :ann!ann@ann.tmi.twitch.tv PRIVMSG #mychannel11 :hello",
                   "@msg-id=slow_on :tmi.twitch.tv NOTICE #mychannel11 :This room is now in slow mode.",
                   ":bob!bob@bob.tmi.twitch.tv PRIVMSG #mychannel11 :",
                   "@display-name=;first-msg=1;id= :carl!carl@carl.tmi.twitch.tv PRIVMSG #mychannel11 :first!"}}});
  auto a = hub.next_post();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->path, "/chat");
  // The badge versions are cut off, the repeated moderator is listed once and glitchcon2020 is
  // left out. Keys come in alphabetical order, which makes comparing the whole string possible.
  EXPECT_EQ(a->body,
            R"({"badges":["moderator","subscriber"],"capability":"chat","color":"#FF4500","messageId":"m-1",)"
            R"("platform":"twitch","t":"chat","text":"hello","user":"Ann"})");
  auto c = hub.next_post();
  ASSERT_TRUE(c);
  // An empty display name falls back to the login, carl. The empty id leaves messageId out, while
  // a missing colour is still sent as an empty string.
  EXPECT_EQ(c->body,
            R"({"capability":"chat","color":"","first":true,"platform":"twitch","t":"chat","text":"first!","user":"carl"})");

  // IRC PING is answered with PONG and the same text.
  command(*irc, {{"irc_ping", "tmi.twitch.tv"}});
  auto pong = irc->wait_for("pong");
  ASSERT_TRUE(pong);
  EXPECT_EQ((*pong)["line"], "PONG :tmi.twitch.tv");

  // A stop ends the feed with a close handshake and success, nothing more reported.
  EXPECT_TRUE(feed->stop());
  auto closed = irc->wait_for("close");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["code"], 1000);
  // The one report is the "connected" read earlier.
  EXPECT_EQ(feed->reports.count(), 1u);
  EXPECT_FALSE(hub.next_post(200ms)) << "the empty-text line and the notice post nothing";
}

// Twitch's own samples: CLEARMSG (one message), CLEARCHAT with a user (a ban or timeout) and without (chat
// cleared); a message id delivered twice; a shared-chat line sent in another channel.
TEST_F(TwitchFixture, removals_repeats_and_shared_chat_lines) {
  auto feed = run("dallas");
  ASSERT_TRUE(irc->wait_for("joined"));
  const std::string line = "@id=m-1;room-id=12345678;user-id=87654321 :ronni!ronni@ronni.tmi.twitch.tv PRIVMSG #dallas :hi";
  command(*irc, {{"lines",
                  {line, line,
                   "@id=m-2;room-id=12345678;source-room-id=55;user-id=3 :guest!guest@guest.tmi.twitch.tv PRIVMSG #dallas :yo",
                   "@login=foo;room-id=;target-msg-id=94e6c7ff-bf98-4faa-af5d-7ad633a158a9;tmi-sent-ts=1642720582342 "
                   ":tmi.twitch.tv CLEARMSG #dallas :what a great day",
                   "@ban-duration=350;room-id=12345678;target-user-id=87654321;tmi-sent-ts=1642719320727 "
                   ":tmi.twitch.tv CLEARCHAT #dallas :ronni",
                   "@room-id=12345678;tmi-sent-ts=1642715756806 :tmi.twitch.tv CLEARCHAT #dallas",
                   "@login=foo;tmi-sent-ts=1 :tmi.twitch.tv CLEARMSG #dallas :no id, nothing to remove"}}});
  // The second copy of m-1 has no entry, so m-2 comes right after it. The three removals differ by
  // what they carry: a message id for one message, a user id for everything from one person, and
  // neither for the whole chat.
  const std::vector<std::string> expected = {
      R"({"capability":"chat","color":"","messageId":"m-1","platform":"twitch","t":"chat","text":"hi","user":"ronni","userId":"87654321"})",
      R"({"capability":"chat","color":"","messageId":"m-2","platform":"twitch","sourceRoomId":"55","t":"chat","text":"yo","user":"guest","userId":"3"})",
      R"({"messageId":"94e6c7ff-bf98-4faa-af5d-7ad633a158a9","platform":"twitch","t":"chat_remove"})",
      R"({"platform":"twitch","t":"chat_remove","userId":"87654321"})",
      R"({"platform":"twitch","t":"chat_remove"})",
  };
  for (const std::string& want : expected) {
    auto post = hub.next_post();
    ASSERT_TRUE(post) << want;
    EXPECT_EQ(post->path, "/chat");
    EXPECT_EQ(post->body, want);
  }
  EXPECT_FALSE(hub.next_post(200ms)) << "the repeated line and the CLEARMSG without an id post nothing";
  EXPECT_TRUE(feed->stop());
}

TEST_F(TwitchFixture, reconnects_after_a_server_close_a_drop_and_an_oversized_frame) {
  auto feed = run("chan");
  ASSERT_TRUE(irc->wait_for("joined"));
  ASSERT_EQ(describe(*feed->reports.next()), "connected");

  // A close frame from the server is reported as a plain status, whereas the dropped connection
  // further down is an error. Both lead to a new join.
  command(*irc, {{"close", 4000}});
  EXPECT_EQ(describe(*feed->reports.next()), "status: twitch chat closed, reconnecting…");
  // Waiting for the new join keeps the next command from being sent while no connection is up.
  ASSERT_TRUE(irc->wait_for("joined"));
  EXPECT_EQ(describe(*feed->reports.next()), "connected");

  command(*irc, {{"drop", true}});
  auto dropped = feed->reports.next();
  ASSERT_TRUE(dropped);
  // The client's own text (address, transport) goes to the crash log; the card gets words.
  EXPECT_EQ(describe(*dropped), "error: lost the connection to Twitch chat (details in the crash log), reconnecting");
  ASSERT_TRUE(irc->wait_for("joined"));
  EXPECT_EQ(describe(*feed->reports.next()), "connected");

  // A frame far larger than any chat line ends that connection with an error, not the feed.
  command(*irc, {{"send", std::string(2u << 20, 'x')}});
  auto big = feed->reports.next();
  ASSERT_TRUE(big);
  EXPECT_EQ(describe(*big), "error: lost the connection to Twitch chat (details in the crash log), reconnecting");
  ASSERT_TRUE(irc->wait_for("joined"));
  EXPECT_EQ(describe(*feed->reports.next()), "connected");
  // After three reconnects a message must still travel all the way to the hub.
  command(*irc, {{"privmsg", {{"login", "ann"}, {"text", "still here"}, {"channel", "chan"}}}});
  auto post = hub.next_post();
  ASSERT_TRUE(post);
  EXPECT_NE(post->body.find("still here"), std::string::npos);
  EXPECT_TRUE(feed->stop());
}

TEST_F(TwitchFixture, silence_watchdog_fires_after_seven_minutes_without_any_frame) {
  auto feed = run("chan");
  ASSERT_TRUE(irc->wait_for("joined"));
  ASSERT_EQ(describe(*feed->reports.next()), "connected");
  // Five minutes pass and the server pings: the connection stays.
  seams.clock.advance(300'000);
  command(*irc, {{"irc_ping", "keep"}});
  // The pong proves that the feed handled the ping at the five-minute mark. Moving the clock
  // earlier could make the ping count as arriving later and spoil the sums below.
  ASSERT_TRUE(irc->wait_for("pong"));
  seams.clock.advance(300'000);
  // Makes sure the loop has looked at the new time; without this, the zero wait below could pass
  // merely because the feed had not checked yet.
  ASSERT_TRUE(seams.clock.seen_by_loop());
  EXPECT_FALSE(feed->reports.next(0ms)) << "ten minutes since the join, five since the ping";
  // Silence since the ping is now 300,000 + 120,001 = 420,001 ms, just over the seven minutes
  // (420,000 ms).
  seams.clock.advance(120'001);
  auto silent = feed->reports.next();
  ASSERT_TRUE(silent);
  EXPECT_EQ(describe(*silent), "error: no data for 7 min (half-open socket), reconnecting");
  ASSERT_TRUE(irc->wait_for("joined"));
  EXPECT_TRUE(feed->stop());
}

TEST_F(TwitchFixture, line_breaks_in_the_channel_cannot_add_an_irc_command) {
  auto feed = run("chan\r\nPRIVMSG #other :spam");
  auto joined = irc->wait_for("joined");
  ASSERT_TRUE(joined);
  // The carriage return and the line feed each become a space, hence the two spaces, and the rest
  // stays part of the lowercased channel name.
  EXPECT_EQ((*joined)["channel"], "chan  privmsg #other :spam");
  auto injected = [](const json::Value& e) {
    return e["event"] == "line" && e["line"].get<std::string>().starts_with("PRIVMSG");
  };
  // Checked after the join has arrived, with a bounded wait because the expected result is that
  // nothing comes.
  EXPECT_FALSE(irc->wait_for(injected, 300ms));
  EXPECT_TRUE(feed->stop());
}

TEST(TwitchChat, refuses_a_channel_of_only_hashes_without_connecting) {
  Reports reports;
  app::Flag stop;
  HubFake hub;  // nothing may reach it
  // Called directly on the test's thread with a stop that is never set, so the call has to return
  // by itself. Trimming and removing the hashes leaves an empty name, which is refused before
  // anything is reported.
  auto r = run_twitch_chat(" ### ", hub, stop, reports.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no Twitch channel given");
  EXPECT_EQ(reports.count(), 0u);
}

}  // namespace
}  // namespace gc::chat
