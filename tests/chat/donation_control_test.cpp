// donations_start / donations_stop / donations_running with a real socket thread and Socket.IO server.
#include "chat/donation_control.hpp"

#include <gtest/gtest.h>

#include "chat_test_support.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::chat {
namespace {

using namespace test;
using json::Value;

// The environment hands out callbacks and pointers into this fixture, so a feed must not outlive
// the test that started it. A test that starts one stops it and waits for its stopped event before
// returning.
struct DonationControlFixture : ::testing::Test {
  DonationEnvironment env() {
    DonationEnvironment e;
    e.emit = events.sink();
    e.frames = &hub;
    e.seams = seams.seams();
    e.clip_threshold = [this] { return threshold; };
    e.save_replay_clip = [this] { ++clips; };
    return e;
  }
  ChatTestState state{app::AppPaths{"/nonexistent", "/nonexistent/tts.py", "/nonexistent/tiktok_helper.py"},
                      "/nonexistent/voices"};
  EventLog events;
  TestSeams seams;
  HubFake hub;  // where the started feeds publish
  // A plain double, so set it before donations_start: the feed may read it from its own thread.
  // The clip counter is atomic for the same reason.
  double threshold = 0;
  std::atomic<int> clips{0};
};

TEST_F(DonationControlFixture, start_refuses_unknown_providers_and_blank_tokens) {
  auto unknown = donations_start(state, env(), " Patreon ", "tok");
  ASSERT_FALSE(unknown);
  // The message quotes the word as typed, with its blanks and capitals, not the cleaned form used
  // for matching.
  EXPECT_EQ(unknown.error().message, "unknown tip provider:  Patreon ");
  auto blank = donations_start(state, env(), "sl", " \t");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "paste your socket token first");
  // A refused start leaves no entry behind, and the lookup goes by the full name although the
  // start used the short word.
  EXPECT_FALSE(state.donation_feeds.find("streamlabs"));
  EXPECT_FALSE(donations_running(state, "streamlabs"));
}

TEST_F(DonationControlFixture, tips_reach_the_dashboard_and_large_ones_save_a_clip) {
  auto tip = [](double amount) {
    Value item = {{"name", "Ann"}, {"amount", amount}, {"message", "m"}};
    Value data = {{"type", "donation"}, {"message", Value::array({item})}};
    return Value{{"emit", "event"}, {"data", data}};
  };
  // The script holds the tips back until the test writes the line "tips", so the connected event
  // can be read first without racing them.
  auto io = peers::start_scripted_peer("socketio_peer.mjs",
                                       {{"on_connect", {{{"await_stdin", "tips"}}, tip(5), tip(4.99), tip(7)}}});
  ASSERT_TRUE(io);
  http::Endpoints e = http::endpoints();
  e.streamlabs_socket = io->origin("ws");
  // The override has to be in place before donations_start, or the feed would look up the usual
  // address.
  http::ScopedEndpoints scoped(e);

  threshold = 5;
  ASSERT_TRUE(donations_start(state, env(), "SL", " token "));
  // Starting with "SL" and asking for "Streamlabs " reach the same feed: case and outer blanks do
  // not count.
  EXPECT_TRUE(donations_running(state, "Streamlabs "));
  auto connected = events.next();
  ASSERT_TRUE(connected);
  EXPECT_EQ((*connected)["name"], "donations");
  EXPECT_EQ(json::write_json_compact((*connected)["payload"]), R"({"kind":"connected","provider":"streamlabs"})");
  ASSERT_TRUE(io->send_line("tips"));
  for (const char* want : {R"({"amount":5.0,"kind":"tip","name":"Ann","provider":"streamlabs"})",
                           R"({"amount":4.99,"kind":"tip","name":"Ann","provider":"streamlabs"})",
                           R"({"amount":7.0,"kind":"tip","name":"Ann","provider":"streamlabs"})"}) {
    auto got = events.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(json::write_json_compact((*got)["payload"]), want);
  }
  EXPECT_EQ(clips.load(), 2) << "5 and 7 reach the threshold of 5, 4.99 does not";

  // Only the full word stops it.
  donations_stop(state, "sl");
  EXPECT_FALSE(state.donation_feeds.find("streamlabs")->stop.load());
  donations_stop(state, " STREAMLABS ");
  auto stopped = events.next_kind("stopped");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(json::write_json_compact(*stopped), R"({"kind":"stopped","provider":"streamlabs"})");
  // The stopped event can arrive while the feed is still winding down, so the running state is
  // polled, for at most 500 x 10 ms = 5 s.
  for (int i = 0; i < 500 && donations_running(state, "streamlabs"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(donations_running(state, "streamlabs"));
}

TEST_F(DonationControlFixture, threshold_zero_saves_no_clip_and_errors_keep_it_running) {
  threshold = 0;
  http::Endpoints e = http::endpoints();
  e.streamelements_socket = "ws://127.0.0.1:9";
  http::ScopedEndpoints scoped(e);
  ASSERT_TRUE(donations_start(state, env(), "se", "tok"));
  // next_kind passes over events of other kinds, such as a status sent before the failed connect.
  auto error = events.next_kind("error");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["provider"], "streamelements");
  EXPECT_EQ((*error)["text"], "couldn't reach StreamElements (check the internet connection; details in the crash log), "
                             "trying again");
  EXPECT_TRUE(donations_running(state, "streamelements")) << "the socket keeps retrying after an error";
  // The stop reaches a feed that is busy retrying, and that too must end in a stopped event.
  donations_stop(state, "streamelements");
  ASSERT_TRUE(events.next_kind("stopped"));
  EXPECT_EQ(clips.load(), 0);
}

}  // namespace
}  // namespace gc::chat
