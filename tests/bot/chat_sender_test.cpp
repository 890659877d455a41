// The chat sender against a recording socket and a manual clock: the rate window, and the bound on how long a
// reply may wait for it.
#include "bot/chat_sender.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gc::bot {
namespace {

struct Recording final : ChatSocket {
  std::vector<std::string> lines;
  Result<void> send_line(std::string_view line) override {
    lines.emplace_back(line);
    return {};
  }
};

struct SenderFixture {
  Recording socket;
  ManualClock clock{1'700'000'000'000};
  std::vector<BotEvent> events;
  ChatSender sender{socket, "alice", clock, [this](BotEvent e) { events.push_back(std::move(e)); }};
  void fill_window() {
    for (std::size_t i = 0; i < ChatSender::kWindowMessages; ++i) sender.privmsg("flood " + std::to_string(i));
  }
};

TEST(ChatSender, keeps_twitchs_window_and_sends_what_waited_when_it_opens) {
  SenderFixture f;
  f.fill_window();
  ASSERT_EQ(f.socket.lines.size(), ChatSender::kWindowMessages);
  f.clock.advance(std::chrono::seconds(1));
  f.sender.privmsg("answer to ann");
  EXPECT_EQ(f.socket.lines.size(), ChatSender::kWindowMessages) << "the 101st message in 30 s waits";
  f.clock.advance(std::chrono::seconds(28));
  f.sender.flush();
  EXPECT_EQ(f.socket.lines.size(), ChatSender::kWindowMessages);
  f.clock.advance(std::chrono::seconds(1));
  f.sender.flush();
  ASSERT_EQ(f.socket.lines.size(), ChatSender::kWindowMessages + 1);
  EXPECT_EQ(f.socket.lines.back(), "PRIVMSG #alice :answer to ann");
  EXPECT_EQ(f.sender.dropped(), 0u);
}

// During a flood an answer that could only go out minutes later answers nobody: a reply that has waited 30 s is
// dropped, the newer ones still go, and the dashboard's bot status counts the drops.
TEST(ChatSender, a_reply_that_waited_thirty_seconds_is_dropped_and_counted) {
  SenderFixture f;
  f.fill_window();
  f.sender.privmsg("old answer 1");
  f.sender.privmsg("old answer 2");
  f.clock.advance(std::chrono::seconds(29));
  f.sender.privmsg("newer answer");
  // The window opens again 30 s after the flood, when the two old answers have waited 30 s.
  f.clock.advance(std::chrono::seconds(1));
  f.sender.flush();
  EXPECT_EQ(std::vector<std::string>(f.socket.lines.begin() + ChatSender::kWindowMessages, f.socket.lines.end()),
            std::vector<std::string>{"PRIVMSG #alice :newer answer"});
  EXPECT_EQ(f.sender.dropped(), 2u);
  EXPECT_EQ(f.sender.queued(), 0u);
  ASSERT_FALSE(f.events.empty());
  EXPECT_EQ(f.events.back(),
            BotEvent::status("dropped 2 chat replies that waited 30 s for Twitch's rate limit (2 dropped since the bot "
                             "connected)"));

  // A later drop adds to the count.
  f.clock.advance(std::chrono::seconds(30));
  f.fill_window();
  f.sender.privmsg("another");
  f.clock.advance(std::chrono::seconds(30));
  f.sender.flush();
  EXPECT_EQ(f.sender.dropped(), 3u);
  EXPECT_EQ(f.events.back(),
            BotEvent::status("dropped 1 chat reply that waited 30 s for Twitch's rate limit (3 dropped since the bot "
                             "connected)"));
}

TEST(ChatSender, a_long_queue_is_reported_once) {
  SenderFixture f;
  f.fill_window();
  for (std::size_t i = 0; i < ChatSender::kLongQueue + 5; ++i) f.sender.privmsg("waiting " + std::to_string(i));
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0], BotEvent::status("chat replies are waiting for Twitch's rate limit (20 queued)"));
}

}  // namespace
}  // namespace gc::bot
