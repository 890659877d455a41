// YouTube live chat with an API key: target resolution, the page reader, and the feed against a Data API fake.
#include "chat/youtube_chat.hpp"

#include <gtest/gtest.h>

#include "chat_test_support.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::chat {
namespace {

using namespace test;
using json::Value;

TEST(YoutubeTarget, inputs_resolve_to_videos_channels_and_handles) {
  using K = YoutubeTarget::Kind;
  struct Case {
    const char* input;
    YoutubeTarget want;
  };
  const Case cases[] = {
      {"https://www.youtube.com/watch?v=abcdefghijk&t=5", {K::Video, "abcdefghijk"}},
      {"https://youtu.be/abcdefghijk?si=x", {K::Video, "abcdefghijk"}},
      {"https://www.youtube.com/channel/UCabcdefghijklmnopqrstuv/live", {K::Channel, "UCabcdefghijklmnopqrstuv"}},
      {"https://www.youtube.com/@Streamer/streams", {K::Handle, "Streamer"}},
      {" @Streamer ", {K::Handle, "Streamer"}},
      {"Streamer", {K::Handle, "Streamer"}},
      {"x", {K::Handle, "x"}},
      {"UCabcdefghijklmnopqrstuv", {K::Channel, "UCabcdefghijklmnopqrstuv"}},
      {"UCabcdefghi", {K::Video, "UCabcdefghi"}},
      {"UC handle", {K::Handle, "UC handle"}},
      {"dQw4w9WgXcQ", {K::Video, "dQw4w9WgXcQ"}},
      {"two words x", {K::Handle, "two words x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(resolve_youtube_target(c.input), c.want);
  }
}

TEST(YoutubeAmounts, micros_and_poll_intervals) {
  struct Case {
    Value micros;
    std::optional<double> amount;
  };
  const Case cases[] = {{"5000000", 5.0},  {"+1990000", 1.99}, {1234567, 1.23}, {"1235000", 1.24},
                        {"-5", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"12a", std::nullopt},
                        {5.5, std::nullopt},  {-3, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(json::write_json_compact(c.micros));
    EXPECT_EQ(micros_to_amount(c.micros), c.amount);
  }
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", 1500}}), 2000);
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", 2500}}), 2500);
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", "2500"}}), 4000);
  EXPECT_EQ(youtube_poll_interval(Value::object()), 4000);
  // A huge answer neither wraps to a negative wait (polling without pause) nor becomes a wait of years.
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", 60000}}), 60000);
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", 60001}}), 60000);
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", std::uint64_t{1} << 63}}), 60000);
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", ~std::uint64_t{0}}}), 60000);
  EXPECT_EQ(offline_wait_steps(1), 100);
  EXPECT_EQ(offline_wait_steps(2), 200);
  EXPECT_EQ(offline_wait_steps(4), 800);
  EXPECT_EQ(offline_wait_steps(30), 3000);
}

Value author(const char* name, bool owner = false, bool mod = false, bool sponsor = false) {
  return {{"displayName", name}, {"isChatOwner", owner}, {"isChatModerator", mod}, {"isChatSponsor", sponsor}};
}

TEST(YoutubeChatItems, alerts_then_chat_lines_in_page_order) {
  HubFake hub;
  ASSERT_TRUE(hub.ok());
  const Value page = {
      {"items",
       {{{"id", "m1"},
         {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "hello"}}},
         {"authorDetails", author("Ann", true, true, true)}},
        {{"id", "m2"},
         {"snippet",
          {{"type", "superChatEvent"},
           {"displayMessage", "for you"},
           {"superChatDetails", {{"amountMicros", "5000000"}, {"currency", " "}, {"userComment", "for you"}}}}},
         {"authorDetails", author("Bo")}},
        {{"id", "m3"},
         {"snippet", {{"type", "superStickerEvent"}, {"superStickerDetails", {{"amountMicros", 2000000}, {"currency", "EUR"}}}}},
         {"authorDetails", author("")}},
        {{"snippet", {{"type", "newSponsorEvent"}}}},
        {{"id", "m5"},
         {"snippet", {{"type", "memberMilestoneChatEvent"}, {"displayMessage", "a year!"}}},
         {"authorDetails", author("Cy", false, false, true)}},
        {{"id", "m6"},
         {"snippet", {{"type", "superChatEvent"}, {"displayMessage", "broken"}, {"superChatDetails", {{"amountMicros", "-5"}}}}},
         {"authorDetails", author("Di")}},
        {{"id", 7}, {"snippet", {{"displayMessage", "no author"}}}}}}};
  youtube_chat_items(page, hub.address());
  const std::vector<std::pair<std::string, std::string>> want = {
      {"/chat", R"({"badges":["broadcaster","moderator","subscriber"],"capability":"chat","color":"","messageId":"m1",)"
                R"("platform":"youtube","t":"chat","text":"hello","user":"Ann"})"},
      {"/fire", R"({"capability":"alert","event":"tip","eventId":"m2","source":"youtube","vars":{"amount":5.0,)"
                R"("currency":"USD","message":"for you","name":"Bo"}})"},
      {"/chat", R"({"capability":"chat","color":"","messageId":"m2","platform":"youtube","t":"chat","text":"for you",)"
                R"("user":"Bo"})"},
      {"/fire", R"({"capability":"alert","event":"tip","eventId":"m3","source":"youtube","vars":{"amount":2.0,)"
                R"("currency":"EUR","message":"","name":""}})"},
      {"/fire", R"({"capability":"alert","event":"subscription","source":"youtube","vars":{"amount":1,"name":"Someone"}})"},
      {"/fire", R"({"capability":"alert","event":"subscription","eventId":"m5","source":"youtube","vars":{"amount":1,)"
                R"("message":"","name":"Cy"}})"},
      {"/chat", R"({"badges":["subscriber"],"capability":"chat","color":"","messageId":"m5","platform":"youtube",)"
                R"("t":"chat","text":"a year!","user":"Cy"})"},
      {"/chat", R"({"capability":"chat","color":"","messageId":"m6","platform":"youtube","t":"chat","text":"broken",)"
                R"("user":"Di"})"},
  };
  for (const auto& [path, body] : want) {
    auto post = hub.next_post();
    ASSERT_TRUE(post);
    EXPECT_EQ(post->path, path);
    EXPECT_EQ(post->body, body);
  }
  EXPECT_FALSE(hub.next_post(300ms));
}

struct YoutubeKeyFixture : ::testing::Test {
  void start(Value routes) {
    ASSERT_TRUE(hub.ok());
    api = peers::start_scripted_peer("http_peer.mjs", {{"routes", std::move(routes)}});
    ASSERT_TRUE(api);
    http::Endpoints e = http::endpoints();
    e.google_apis = api->origin("http");
    endpoints.emplace(e);
  }
  std::unique_ptr<FeedThread> run(std::string input, std::optional<std::string> key) {
    auto s = seams.seams();
    s.sleep = [this](std::chrono::milliseconds) {
      ++steps;
      std::this_thread::sleep_for(1ms);
    };
    return std::make_unique<FeedThread>([this, input, key, s](const app::Flag& stop, const StatusCallback& report) {
      // The steps slept so far, taken on the feed's thread at each report.
      const StatusCallback counted = [this, report](const ChatStatus& status) {
        {
          std::lock_guard lock(steps_mutex);
          steps_at_report.push_back(steps.load());
        }
        report(status);
      };
      return run_youtube_chat(input, key, hub.address(), stop, counted, s);
    });
  }
  Value request(const char* path) {
    auto r = api->wait_for([&](const Value& e) { return e["event"] == "request" && e["path"] == path; });
    return r ? *r : Value();
  }
  HubFake hub;
  TestSeams seams;
  std::atomic<int> steps{0};
  std::mutex steps_mutex;
  std::vector<int> steps_at_report;
  std::unique_ptr<peers::PeerProcess> api;
  std::optional<http::ScopedEndpoints> endpoints;
};

Value json_answer(Value body) { return {{"status", 200}, {"json", std::move(body)}}; }

TEST_F(YoutubeKeyFixture, reads_pages_after_the_first_and_follows_page_tokens) {
  const Value line = {{"id", "m1"},
                      {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "hi"}}},
                      {"authorDetails", author("Ann")}};
  start({{{"path", "/youtube/v3/videos"},
          {"answer", json_answer({{"items", {{{"liveStreamingDetails", {{"activeLiveChatId", "chat-1"}}}}}}})}},
         {{"path", "/youtube/v3/liveChat/messages"},
          {"responses",
           {json_answer({{"items", {line}}, {"nextPageToken", "p2"}, {"pollingIntervalMillis", 1500}}),
            json_answer({{"items", {line}}, {"nextPageToken", "p3"}, {"pollingIntervalMillis", 2500}}),
            {{"status", 403}, {"json", {{"error", {{"message", "quota exceeded"}}}}}},
            json_answer({{"items", Value::array()}})}}}});
  auto feed = run("dQw4w9WgXcQ", std::string(" key&1 "));
  auto videos = request("/youtube/v3/videos");
  EXPECT_EQ(videos["query"], "part=liveStreamingDetails&id=dQw4w9WgXcQ&key=key%261");
  EXPECT_EQ(describe(*feed->reports.next()), "connected");
  auto first = request("/youtube/v3/liveChat/messages");
  EXPECT_EQ(first["query"], "liveChatId=chat-1&part=id,snippet,authorDetails&maxResults=200&key=key%261");
  auto second = request("/youtube/v3/liveChat/messages");
  EXPECT_EQ(second["query"], "liveChatId=chat-1&part=id,snippet,authorDetails&maxResults=200&key=key%261&pageToken=p2");
  auto post = hub.next_post();
  ASSERT_TRUE(post) << "the second page posts";
  EXPECT_EQ(post->body.find("\"text\":\"hi\"") != std::string::npos, true);
  // The third answer fails: reported, then the target is resolved again and the first page again posts nothing.
  EXPECT_EQ(describe(*feed->reports.next()), "error: youtube chat: quota exceeded");
  EXPECT_FALSE(request("/youtube/v3/videos").is_null());
  EXPECT_EQ(describe(*feed->reports.next()), "connected");
  EXPECT_TRUE(feed->stop());
  EXPECT_FALSE(hub.next_post(200ms)) << "only one page was ever posted";
}

TEST_F(YoutubeKeyFixture, an_offline_channel_is_looked_up_less_and_less_often) {
  start({{{"path", "/youtube/v3/channels"}, {"answer", json_answer({{"items", {{{"id", "UCchannel"}}}}})}},
         {{"path", "/youtube/v3/search"}, {"answer", json_answer({{"items", Value::array()}})}}});
  auto feed = run("@Streamer", std::string("k"));
  for (int i = 0; i < 4; ++i) {
    auto r = feed->reports.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(describe(*r), "error: youtube: channel isn't live right now");
  }
  auto handle = request("/youtube/v3/channels");
  EXPECT_EQ(handle["query"], "part=id&forHandle=Streamer&key=k");
  EXPECT_EQ(request("/youtube/v3/search")["query"], "part=id&channelId=UCchannel&eventType=live&type=video&key=k");
  EXPECT_TRUE(feed->stop());
  // Steps of 100 ms slept before each report: 10 s, then 20 s, then 40 s (doubling while offline).
  std::lock_guard lock(steps_mutex);
  ASSERT_GE(steps_at_report.size(), 4u);
  EXPECT_EQ(steps_at_report[0], 0);
  EXPECT_EQ(steps_at_report[1], 100);
  EXPECT_EQ(steps_at_report[2], 300);
  EXPECT_EQ(steps_at_report[3], 700);
}

TEST(YoutubeKeyChat, refuses_a_missing_key_then_a_missing_input) {
  Reports reports;
  app::Flag stop;
  auto nokey = run_youtube_chat("chan", std::string("  "), "http://127.0.0.1:9", stop, reports.callback());
  ASSERT_FALSE(nokey);
  EXPECT_EQ(nokey.error().message, "YouTube needs a Data API key");
  auto noinput = run_youtube_chat(" ", std::string("k"), "http://127.0.0.1:9", stop, reports.callback());
  ASSERT_FALSE(noinput);
  EXPECT_EQ(noinput.error().message, "no YouTube channel / video given");
  EXPECT_EQ(reports.count(), 0u);
}

TEST_F(YoutubeKeyFixture, live_viewers_for_video_inputs_only) {
  start({{{"path", "/youtube/v3/videos"},
          {"answer", json_answer({{"items", {{{"liveStreamingDetails", {{"concurrentViewers", "321"}}}}}}})}}});
  EXPECT_EQ(youtube_live_viewers("https://youtu.be/dQw4w9WgXcQ", "k"), std::optional<std::uint64_t>(321));
  EXPECT_EQ(youtube_live_viewers("dQw4w9WgXcQ", "k"), std::optional<std::uint64_t>(321));
  EXPECT_EQ(youtube_live_viewers("UCabcdefghi", "k"), std::nullopt) << "11 characters beginning with UC";
  EXPECT_EQ(youtube_live_viewers("@handle", "k"), std::nullopt);
  EXPECT_EQ(youtube_live_viewers("dQw4w9WgXcQ", " "), std::nullopt);
}

}  // namespace
}  // namespace gc::chat
