// YouTube live chat with an API key: target resolution, the page reader, and the feed against a Data API fake.
#include "chat/youtube_chat.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "chat/youtube_quota.hpp"
#include "chat_test_support.hpp"
#include "common/temp_dir.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::chat {
namespace {

using namespace test;
using json::Value;

// Length and alphabet decide between the bare forms: 11 id characters make a video, UC plus 22
// more a channel, and what is left a handle. So "UCabcdefghi" with its 11 characters is a video
// despite the UC, while "two words x" is also 11 long but has spaces and becomes a handle.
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
    // One comparison covers kind and value, so a right id under the wrong kind fails too.
    EXPECT_EQ(resolve_youtube_target(c.input), c.want);
  }
}

// Amounts come as decimal strings or integers in millionths and are rounded to cents: 1234567
// gives 1.23 and 1235000 gives 1.24. A leading plus is accepted; a minus, an empty string, stray
// letters and fractional numbers give no amount.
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
  // 1500 is under the floor of 2000 ms and is raised to it; 2500 lies between floor and cap and
  // passes unchanged.
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", 1500}}), 2000);
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", 2500}}), 2500);
  // A number sent as a string is not converted: it counts as missing, and both cases fall back to
  // 4000 ms.
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", "2500"}}), 4000);
  EXPECT_EQ(youtube_poll_interval(Value::object()), 4000);
  // A huge answer neither wraps to a negative wait (polling without pause) nor becomes a wait of years.
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", 60000}}), 60000);
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", 60001}}), 60000);
  // Read as signed 64-bit numbers, 2^63 is the lowest value and all ones is -1. The cap therefore
  // has to apply to the unsigned value, or both would end up below the floor.
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", std::uint64_t{1} << 63}}), 60000);
  EXPECT_EQ(youtube_poll_interval({{"pollingIntervalMillis", ~std::uint64_t{0}}}), 60000);
  // The wait doubles with each failed lookup, in steps of 100 ms: 100 steps are 10 s, and the
  // fourth lookup gives 100 * 2^3 = 800. At 30 failures plain doubling would no longer fit an int,
  // so the growth must stop at 18000 steps, which are 30 minutes.
  EXPECT_EQ(offline_wait_steps(1), 100);
  EXPECT_EQ(offline_wait_steps(2), 200);
  EXPECT_EQ(offline_wait_steps(4), 800);
  // A channel search costs 100 of the day's 10,000 units: an offline channel is looked up at most every 30 min.
  EXPECT_EQ(offline_wait_steps(30), 18000);
}

// Times are Unix milliseconds in UTC, while the quota day follows the Pacific clock, so its length
// changes with daylight saving. In the fourth case it is 01:00 and midnight is 22 hours away, not
// 23, because that day has 23 hours. A fixed offset from UTC would miss such days by an hour.
TEST(YoutubeQuota, the_day_ends_at_midnight_pacific_time) {
  struct Case {
    const char* when;
    std::int64_t now;
    std::int64_t midnight;
  };
  const Case cases[] = {
      {"winter afternoon (PST)", 1768478400000, 1768550400000},
      {"at midnight itself: the next one", 1768550400000, 1768636800000},
      {"summer (PDT)", 1782907200000, 1782975600000},
      {"the night clocks go forward, before 02:00", 1772960400000, 1773039600000},
      {"the same day after 02:00", 1772967600000, 1773039600000},
      {"the evening before clocks go back", 1793512800000, 1793516400000},
      {"the day clocks went back", 1793534400000, 1793606400000},
  };
  for (const Case& c : cases) EXPECT_EQ(next_pacific_midnight(c.now), c.midnight) << c.when;
  // 2023-11-14 22:13:20 UTC is 14:13:20 in Los Angeles.
  EXPECT_EQ(youtube_quota_reset_text(1'700'000'000'000), "it resets at midnight Pacific time, in 9 h 46 min");

  YoutubeQuota q;
  // A search costs 100 and a chat page 5, so 10000 - 105 leaves 9895.
  q.spend(kYoutubeSearchCost, 1768478400000);
  q.spend(kYoutubeChatPageCost, 1768478400000);
  EXPECT_EQ(q.remaining(1768478400000), 9895);
  // Midnight itself already belongs to the new day, so the spend of the old one is gone at exactly
  // this millisecond.
  EXPECT_EQ(q.remaining(1768550400000), 10000) << "a new day, a new quota";
  // exhaust() empties the day it is given whatever was counted before, which is needed when the
  // server reports a used-up quota that this ledger did not see.
  q.exhaust(1768550400000);
  EXPECT_EQ(q.remaining(1768550400000 + 1), 0);
}

// Two ledgers on one file stand for two runs of the program. The pairs of times lie one
// millisecond before a reset and exactly on it, so an off-by-one or a wrong clock offset shows up
// on ordinary days and on both days when clocks change.
TEST(YoutubeQuota, the_days_spend_is_kept_in_the_data_root_until_midnight_pacific) {
  gc::test::TempDir root{"gc-youtube-quota"};
  const auto file = root.path() / kYoutubeQuotaFile;
  // A ledger spends, then a fresh one (the next start of the program) reads the same file.
  struct Case {
    const char* when;
    // spent_at is when the first ledger books 500 units; read_at is when the second one opens the
    // file and is asked what remains.
    std::int64_t spent_at, read_at;
    int remaining;
  };
  const Case cases[] = {
      {"later the same Pacific day", 1768478400000, 1768550400000 - 1, 9500},
      {"at midnight Pacific", 1768478400000, 1768550400000, 10000},
      {"the day clocks go forward, before its midnight (07:00 UTC)", 1772967600000, 1773039600000 - 1, 9500},
      {"the day clocks go forward, at its midnight", 1772967600000, 1773039600000, 10000},
      {"the day clocks go back, before its midnight (08:00 UTC)", 1793534400000, 1793606400000 - 1, 9500},
      {"the day clocks go back, at its midnight", 1793534400000, 1793606400000, 10000},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The cases share one file, so each gets its own entry; otherwise the 500 units of one case
    // would be seen by the next.
    const std::string entry = "entry-" + std::to_string(n++);
    YoutubeQuota before;
    // The ledger is tied to its file before it spends, so that the spend is written there. It is
    // still alive when the second ledger reads, so the write cannot wait for its destructor.
    before.keep_in(file, entry, c.spent_at);
    before.spend(500, c.spent_at);
    YoutubeQuota after;
    after.keep_in(file, entry, c.read_at);
    EXPECT_EQ(after.remaining(c.read_at), c.remaining) << c.when;
  }
  YoutubeQuota other;
  // An entry that the file does not hold yet starts with the full quota, whatever other entries
  // have spent.
  other.keep_in(file, "another key", 1793534400000);
  EXPECT_EQ(other.remaining(1793534400000), 10000) << "each key has its own entry";

  // A refused search stays refused for the rest of the day, across a restart, and not after it.
  YoutubeQuota refused;
  refused.keep_in(file, "searching", 1768478400000);
  // The refusal is kept apart from the unit count. Were it booked as an empty quota, chat polling
  // under the same key would slow down as well.
  refused.refuse_search(1768478400000);
  EXPECT_EQ(refused.remaining(1768478400000), 10000) << "a refused search is not a used-up quota";
  YoutubeQuota restarted;
  restarted.keep_in(file, "searching", 1768478400000 + 1000);
  // The refusal was set on another ledger, so it can only have come from the file. It ends at
  // midnight like the spend does.
  EXPECT_TRUE(restarted.search_refused(1768478400000 + 1000));
  EXPECT_FALSE(restarted.search_refused(1768550400000));

  // The file names keys by digest only; an unreadable file starts the day afresh.
  auto text = read_file(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("key-secret"), std::string::npos);
  // The refusal stored above is lost along with the file's contents: a ledger that cannot read its
  // entry starts clean instead of failing.
  ASSERT_TRUE(write_file_atomic(file, "{not json"));
  YoutubeQuota damaged;
  damaged.keep_in(file, "searching", 1768478400000 + 2000);
  EXPECT_FALSE(damaged.search_refused(1768478400000 + 2000));
}

// budget_poll_interval() takes the units left, the time, the interval the page asks for and a cap.
// It spreads the pages still affordable over 8 hours, or over the time to the reset if that is
// shorter, then keeps the result between the last two arguments.
TEST(YoutubeQuota, polls_are_paced_so_the_quota_lasts_a_streamers_day) {
  const std::int64_t afternoon = 1768478400000;  // 20 h before the reset
  // 10,000 units are 2,000 pages: over 8 hours, one every 14.4 s.
  EXPECT_EQ(budget_poll_interval(10'000, afternoon, 2000, 60'000), 14'400);
  EXPECT_EQ(budget_poll_interval(10'000, afternoon, 20'000, 60'000), 20'000) << "never faster than the page asks";
  // 100 units are 20 pages, which over 8 hours would be one every 24 minutes; the cap wins.
  EXPECT_EQ(budget_poll_interval(100, afternoon, 2000, 60'000), 60'000) << "at most a minute";
  // With nothing left there is no page to divide by, and the answer is the cap.
  EXPECT_EQ(budget_poll_interval(0, afternoon, 2000, 60'000), 60'000);
  // An hour before the reset, what is left need only last that hour.
  EXPECT_EQ(budget_poll_interval(10'000, 1768550400000 - 3'600'000, 2000, 60'000), 2000);
  // The inverse of the first case: 2,000 pages at 14.4 s each make 8 hours.
  EXPECT_EQ(youtube_quota_lasts(10'000, 14'400), std::chrono::hours(8));
}

// Builds authorDetails without a channelId, so posts made from it carry no userId; tests that need
// one add it themselves.
Value author(const char* name, bool owner = false, bool mod = false, bool sponsor = false) {
  return {{"displayName", name}, {"isChatOwner", owner}, {"isChatModerator", mod}, {"isChatSponsor", sponsor}};
}

// A paid message or a membership can give two posts, the alert and the chat line. The alert goes
// first, and the items keep their page order.
TEST(YoutubeChatItems, alerts_then_chat_lines_in_page_order) {
  HubFake hub;
  // The items cover the gaps in real answers. A blank currency becomes USD, a missing author
  // becomes "Someone" in an alert, and the item without an id gets no eventId. The tip of "-5" has
  // no valid amount, so its alert is dropped while its text still shows. The last item has no
  // author and a numeric id, and posts nothing.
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
  youtube_chat_items(page, hub);
  // Bodies are compared as whole strings, so a field that should be absent fails the test as
  // surely as a wrong one. Keys appear in alphabetical order. The badges key is left out when the
  // author has none.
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
    // A missing post ends the test here, before post is dereferenced.
    ASSERT_TRUE(post);
    EXPECT_EQ(post->path, path);
    EXPECT_EQ(post->body, body);
  }
  // The queue must be empty now. The wait gives a late post, such as one for the last item, time
  // to arrive and fail the test.
  EXPECT_FALSE(hub.next_post(300ms));
}

// liveChatMessages' own removal items: a moderator's delete, the author's retraction and a ban; none is a chat line.
TEST(YoutubeChatItems, deletes_retractions_and_bans_remove_lines) {
  HubFake hub;
  // Moderator and viewer get different channel ids, so the ban below shows whose id is taken: it
  // must be the banned user's, not that of the author of the ban item.
  Value mod = author("Mo", false, true);
  mod["channelId"] = "UCmod";
  Value viewer = author("Vi");
  viewer["channelId"] = "UCviewer";
  // The deletion and the retraction carry their own ids, d1 and r1, but the removal must name the
  // target: m1 and m0. m0 is not on this page, so a removal goes out without a check that the line
  // was seen. The last ban names no user and gives no post, since there is nobody to remove.
  const Value page = {
      {"items",
       {{{"id", "m1"}, {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "spam"}}}, {"authorDetails", viewer}},
        {{"id", "d1"},
         {"snippet", {{"type", "messageDeletedEvent"}, {"displayMessage", ""},
                      {"messageDeletedDetails", {{"deletedMessageId", "m1"}}}}},
         {"authorDetails", mod}},
        {{"id", "r1"},
         {"snippet", {{"type", "messageRetractedEvent"}, {"messageRetractedDetails", {{"retractedMessageId", "m0"}}}}},
         {"authorDetails", viewer}},
        {{"id", "b1"},
         {"snippet", {{"type", "userBannedEvent"}, {"displayMessage", "Vi was timed out"},
                      {"userBannedDetails", {{"bannedUserDetails", {{"channelId", "UCviewer"}, {"displayName", "Vi"}}},
                                             {"banType", "temporary"}, {"banDurationSeconds", 300}}}}},
         {"authorDetails", mod}},
        {{"id", "b2"}, {"snippet", {{"type", "userBannedEvent"}, {"displayMessage", "names no one"}}}, {"authorDetails", mod}}}}};
  youtube_chat_items(page, hub);
  // The ban's display text does not appear as a chat line, and its duration is not passed on: a
  // timeout removes the user's lines just as a permanent ban does.
  for (const char* want :
       {R"({"capability":"chat","color":"","messageId":"m1","platform":"youtube","t":"chat","text":"spam","user":"Vi","userId":"UCviewer"})",
        R"({"messageId":"m1","platform":"youtube","t":"chat_remove"})",
        R"({"messageId":"m0","platform":"youtube","t":"chat_remove"})",
        R"({"platform":"youtube","t":"chat_remove","userId":"UCviewer"})"}) {
    auto post = hub.next_post();
    ASSERT_TRUE(post) << want;
    EXPECT_EQ(post->path, "/chat");
    EXPECT_EQ(post->body, want);
  }
  EXPECT_FALSE(hub.next_post(300ms));
}

// Runs the feed on its own thread against a local peer process that plays the Data API. start()
// scripts plain routes, start_chat() a peer with a live chat and a stream; both must come before
// run(), which needs the address they set. The feed's thread uses hub, steps and the mutex through
// this, so a test has to stop its feed before the fixture goes.
struct YoutubeKeyFixture : ::testing::Test {
  // Scripts fixed answers for each path. Unless a test adds a stream route, the stream call fails
  // and the feed reads the polled list.
  void start(Value routes) {
    api = peers::start_scripted_peer("http_peer.mjs", {{"routes", std::move(routes)}});
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
    // without a peer.
    ASSERT_TRUE(api);
    http::Endpoints e = http::endpoints();
    // The current endpoints are copied and one address is replaced, so the others keep their
    // values.
    e.google_apis = api->origin("http");
    endpoints.emplace(e);
  }
  // The Data API fake with a live chat, its list and its message stream.
  void start_chat(Value script) {
    api = peers::start_scripted_peer("youtube_peer.mjs", std::move(script));
    ASSERT_TRUE(api);
    http::Endpoints e = http::endpoints();
    e.google_apis = api->origin("http");
    // emplace() drops the override of an earlier start before it sets the new one, which lets a
    // test loop over several peers.
    endpoints.emplace(e);
  }
  // Starts the feed with a counting sleep in place of the real one. Each call stands for 100 ms of
  // feed time, so a wait of 14.4 s is 144 steps and passes quickly in the test.
  std::unique_ptr<FeedThread> run(std::string input, std::optional<std::string> key) {
    auto s = seams.seams();
    s.sleep = [this](std::chrono::milliseconds) {
      ++steps;
      // The short real sleep keeps a waiting feed from spinning through its steps before the test
      // thread and the peer get their turn.
      std::this_thread::sleep_for(1ms);
    };
    // input, key and s are captured by value because run() returns while the feed is still
    // working.
    return std::make_unique<FeedThread>([this, input, key, s](const app::Flag& stop, const StatusCallback& report) {
      // The steps slept so far, taken on the feed's thread at each report.
      const StatusCallback counted = [this, report](const ChatStatus& status) {
        {
          // The count is stored before the report is passed on, so a test that has received a
          // report also finds its step count. The inner block frees the mutex first, so the
          // callback never runs under it.
          std::lock_guard lock(steps_mutex);
          steps_at_report.push_back(steps.load());
        }
        report(status);
      };
      return run_youtube_chat(input, key, hub, stop, counted, s);
    });
  }
  // Waits for the next request to this path and takes it out of the log, so a second call returns
  // the following one. Other events stay in the log for later checks. A timeout gives a null
  // value, not a failure.
  Value request(const char* path) {
    auto r = api->wait_for([&](const Value& e) { return e["event"] == "request" && e["path"] == path; });
    return r ? *r : Value();
  }
  HubFake hub;
  TestSeams seams;
  // Atomic because the feed's thread counts while the test reads, and in one test resets it.
  std::atomic<int> steps{0};
  std::mutex steps_mutex;
  // Cumulative, one entry a report: the wait between two reports is the difference of their
  // entries. Guarded by steps_mutex.
  std::vector<int> steps_at_report;
  std::unique_ptr<peers::PeerProcess> api;
  std::optional<http::ScopedEndpoints> endpoints;
};

Value json_answer(Value body) { return {{"status", 200}, {"json", std::move(body)}}; }

// The first page holds what was said before the feed came and is not posted, though its token is
// used. The same line is on pages one and two, so a single post shows that the first was skipped.
TEST_F(YoutubeKeyFixture, reads_pages_after_the_first_and_follows_page_tokens) {
  const Value line = {{"id", "m1"},
                      {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "hi"}}},
                      {"authorDetails", author("Ann")}};
  // The 403 has a message but no reason, so it counts as an ordinary failure and the feed tries
  // again. With the reason quotaExceeded the same status would end it.
  start({{{"path", "/youtube/v3/videos"},
          {"answer", json_answer({{"items", {{{"liveStreamingDetails", {{"activeLiveChatId", "chat-1"}}}}}}})}},
         {{"path", "/youtube/v3/liveChat/messages"},
          {"responses",
           {json_answer({{"items", {line}}, {"nextPageToken", "p2"}, {"pollingIntervalMillis", 1500}}),
            json_answer({{"items", {line}}, {"nextPageToken", "p3"}, {"pollingIntervalMillis", 2500}}),
            {{"status", 403}, {"json", {{"error", {{"message", "quota exceeded"}}}}}},
            json_answer({{"items", Value::array()}})}}}});
  // The key is trimmed and then escaped. Sent raw, its & would end the parameter and the server
  // would see the key as "key".
  auto feed = run("dQw4w9WgXcQ", std::string(" key&1 "));
  auto videos = request("/youtube/v3/videos");
  EXPECT_EQ(videos["query"], "part=liveStreamingDetails&id=dQw4w9WgXcQ&key=key%261");
  EXPECT_EQ(describe(*feed->reports.next()), "connected");
  auto first = request("/youtube/v3/liveChat/messages");
  EXPECT_EQ(first["query"], "liveChatId=chat-1&part=id,snippet,authorDetails&maxResults=200&key=key%261");
  auto second = request("/youtube/v3/liveChat/messages");
  // The token of page one is added at the end; the first request had none.
  EXPECT_EQ(second["query"], "liveChatId=chat-1&part=id,snippet,authorDetails&maxResults=200&key=key%261&pageToken=p2");
  auto post = hub.next_post();
  ASSERT_TRUE(post) << "the second page posts";
  EXPECT_EQ(post->body.find("\"text\":\"hi\"") != std::string::npos, true);
  // The third answer fails: reported, then the target is resolved again and the first page again posts nothing.
  EXPECT_EQ(describe(*feed->reports.next()), "error: youtube chat: quota exceeded");
  // The first lookup was already taken from the log, so this one must be new.
  EXPECT_FALSE(request("/youtube/v3/videos").is_null());
  EXPECT_EQ(describe(*feed->reports.next()), "connected");
  // stop() comes before the last check: once the thread has ended, no further post can be made.
  EXPECT_TRUE(feed->stop());
  EXPECT_FALSE(hub.next_post(200ms)) << "only one page was ever posted";
}

TEST_F(YoutubeKeyFixture, an_offline_channel_is_looked_up_less_and_less_often) {
  // A handle takes two calls: channels turns it into a channel id, then search looks for a live
  // video there. The search finds none, which makes the channel offline.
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
  // At least four, because the feed may have reported again before it was stopped.
  ASSERT_GE(steps_at_report.size(), 4u);
  // The first lookup happens at once. After that the sums are 100, 100 + 200 = 300 and 300 + 400 =
  // 700.
  EXPECT_EQ(steps_at_report[0], 0);
  EXPECT_EQ(steps_at_report[1], 100);
  EXPECT_EQ(steps_at_report[2], 300);
  EXPECT_EQ(steps_at_report[3], 700);
}

// The Data API's errors as it documents them: {"error": {"code", "message", "errors": [{"domain", "reason"}]}}.
Value api_error(int status, const char* domain, const char* reason, const char* message) {
  Value detail = {{"message", message}, {"domain", domain}, {"reason", reason}};
  Value error = {{"code", status}, {"message", message}, {"errors", Value::array({detail})}};
  return {{"status", status}, {"json", {{"error", error}}}};
}

// A plain chat line for tests in which the content does not matter. It has no channelId, so its
// post has no userId.
const Value kLine = {{"id", "m1"},
                     {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "hi"}}},
                     {"authorDetails", {{"displayName", "Ann"}}}};

// The answer of a video lookup for a running stream: the chat id in it is what the following chat
// calls must ask for.
Value live_video(const char* chat) {
  return json_answer({{"items", {{{"liveStreamingDetails", {{"activeLiveChatId", chat}}}}}}});
}

// Two errors with the same status 403 lead to different ends: a rate limit is a pause in the same
// chat, a finished chat is the end of the feed. This holds only while the reason is looked at.
TEST_F(YoutubeKeyFixture, a_rate_limit_slows_the_same_chat_and_an_ended_chat_ends_the_feed) {
  start({{{"path", "/youtube/v3/videos"}, {"answer", live_video("chat-1")}},
         {{"path", "/youtube/v3/liveChat/messages"},
          {"responses",
           {json_answer({{"items", Value::array()}, {"nextPageToken", "p2"}, {"pollingIntervalMillis", 2000}}),
            api_error(403, "youtube.liveChat", "rateLimitExceeded",
                      "The request was sent too quickly after the previous one."),
            json_answer({{"items", {kLine}}, {"nextPageToken", "p3"}, {"pollingIntervalMillis", 2000}}),
            api_error(403, "youtube.liveChat", "liveChatEnded", "The live chat is no longer live.")}}}});
  // The ledger belongs to the key and is shared within the process, so this test uses a key of its
  // own. Spends from another test would change the exact pace checked below.
  auto feed = run("dQw4w9WgXcQ", std::string("key-ended"));
  EXPECT_EQ(describe(*feed->reports.next()), "connected");
  auto slowed = feed->reports.next();
  ASSERT_TRUE(slowed);
  // This is a status and not an error, and no second "connected" follows it: the chat was not
  // given up.
  EXPECT_EQ(describe(*slowed), "status: YouTube asks for fewer requests (rateLimitExceeded); polling again in 10 s");
  auto post = hub.next_post();
  ASSERT_TRUE(post) << "the same chat goes on after the pause";
  EXPECT_NE(post->body.find(R"("text":"hi")"), std::string::npos);
  auto ended = feed->reports.next();
  ASSERT_TRUE(ended);
  EXPECT_EQ(describe(*ended), "status: YouTube stream ended");
  // The feed returns by itself, cleanly: stop() only joins it.
  EXPECT_TRUE(feed->stop());
  // The first wait takes the lookup made at the start; the second must find nothing.
  EXPECT_EQ(api->wait_for([](const Value& e) { return e["path"] == "/youtube/v3/videos"; }, 300ms).has_value(), true);
  EXPECT_FALSE(api->wait_for([](const Value& e) { return e["path"] == "/youtube/v3/videos"; }, 300ms))
      << "the chat was never looked up again";
  std::lock_guard lock(steps_mutex);
  // The indexes follow the reports: 0 is connected, 1 the rate limit, 2 the end.
  ASSERT_GE(steps_at_report.size(), 3u);
  // The first page's wait is paced by the quota (14.4 s), the rate limit's is 10 s.
  EXPECT_EQ(steps_at_report[1], 144);
  // The first wait, the pause of 10 s and the wait after the third page add up to 388 steps.
  EXPECT_EQ(steps_at_report[2], 144 + 100 + 144);
}

TEST_F(YoutubeKeyFixture, a_used_up_quota_stops_the_feed_with_the_reset_time) {
  start({{{"path", "/youtube/v3/videos"}, {"answer", live_video("chat-1")}},
         {{"path", "/youtube/v3/liveChat/messages"},
          {"answer", api_error(403, "youtube.quota", "quotaExceeded",
                               "The request cannot be completed because you have exceeded your quota.")}}});
  app::Flag stop;
  Reports reports;
  auto s = seams.seams();
  // Called on the test's own thread, with no one to set stop: the call comes back only if the feed
  // ends by itself.
  auto ended = run_youtube_chat("dQw4w9WgXcQ", std::string("key-quota"), hub, stop, reports.callback(), s);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message,
            "YouTube API quota used up for today: it resets at midnight Pacific time, in 9 h 46 min");
  // The feed counted just a few units, but the server's word overrides the count and the day is
  // marked as used up.
  EXPECT_EQ(youtube_quota_for("key-quota").remaining(seams.clock.unix_ms()), 0);
}

// The ledger file is compared with the requests the peer really received, not with a fixed number,
// because the feed may get in another page before it stops.
TEST_F(YoutubeKeyFixture, the_spend_of_a_feed_outlives_the_program) {
  gc::test::TempDir root{"gc-youtube-feed"};
  start({{{"path", "/youtube/v3/videos"}, {"answer", live_video("chat-1")}},
         {{"path", "/youtube/v3/liveChat/messages"},
          {"answer", json_answer({{"items", Value::array()}, {"nextPageToken", "p"}, {"pollingIntervalMillis", 2000}})}}});
  app::Flag stop;
  Reports reports;
  auto s = seams.seams();
  // With a data root set, the feed keeps its ledger in a file there.
  s.data_root = root.path();
  // This feed would poll without end, so it runs on a thread of its own. The thread refers to
  // local variables and has to be joined before they go.
  std::thread feed([&] { (void)run_youtube_chat("dQw4w9WgXcQ", std::string("key-secret"), hub, stop, reports.callback(), s); });
  // Two list calls are awaited, so at least two pages have been charged when the feed is told to
  // stop.
  ASSERT_TRUE(request("/youtube/v3/liveChat/messages").is_object());
  ASSERT_TRUE(request("/youtube/v3/liveChat/messages").is_object());
  stop.store(true);
  feed.join();
  // The stream call this peer does not serve (404) is charged like a page.
  int pages = 0;
  // The two requests above are gone from the log, so the 2 is added back below. With one failed
  // stream call and no further page, pages is 1 and spent is 1 + 3 * 5 = 16.
  while (auto r = api->wait_for("request", 0ms))
    pages += (*r)["path"] == "/youtube/v3/liveChat/messages" || (*r)["path"] == "/youtube/v3/liveChat/messages/stream";
  const int spent = kYoutubeListCost + (2 + pages) * kYoutubeChatPageCost;
  // The next start reads the file afresh.
  YoutubeQuota next_start;
  // youtube_quota_entry() gives the name under which the feed filed this key, so both ledgers look
  // at the same entry.
  next_start.keep_in(root.path() / kYoutubeQuotaFile, youtube_quota_entry("key-secret"), seams.clock.unix_ms());
  EXPECT_EQ(next_start.remaining(seams.clock.unix_ms()), kYoutubeDailyQuota - spent);
  auto text = read_file(root.path() / kYoutubeQuotaFile);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("key-secret"), std::string::npos) << "the key is a secret";
}

// quotaExceeded on a search is handled unlike the same error on a chat call: the feed stays alive
// and waits, and the key's other calls go on. Two feeds with one key show both sides.
TEST_F(YoutubeKeyFixture, a_search_refused_for_quota_stops_searches_not_chat_polling) {
  start({{{"path", "/youtube/v3/channels"}, {"answer", json_answer({{"items", {{{"id", "UCchannel"}}}}})}},
         {{"path", "/youtube/v3/search"},
          {"answer", api_error(403, "youtube.quota", "quotaExceeded",
                               "The request cannot be completed because you have exceeded your quota.")}},
         {{"path", "/youtube/v3/videos"}, {"answer", live_video("chat-1")}},
         {{"path", "/youtube/v3/liveChat/messages"},
          {"answer", json_answer({{"items", Value::array()}, {"nextPageToken", "p"}, {"pollingIntervalMillis", 2000}})}}});
  auto channel = run("@Streamer", std::string("key-search"));
  // The second report shows that the feed went round again; the search count below shows that it
  // did so without asking the server.
  for (int i = 0; i < 2; ++i) {
    auto r = channel->reports.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(describe(*r), "status: YouTube refused the channel search for today (quota): a live video's link "
                            "connects for 1 unit; it resets at midnight Pacific time, in 9 h 46 min");
  }
  EXPECT_TRUE(channel->stop()) << "the feed waits for the reset instead of ending";
  int searches = 0;
  while (auto r = api->wait_for("request", 0ms)) searches += (*r)["path"] == "/youtube/v3/search";
  EXPECT_EQ(searches, 1) << "no search again before the reset";
  // The refused search is charged all the same: 10000 - 1 for the handle - 100 for the search
  // leaves 9899.
  EXPECT_EQ(youtube_quota_for("key-search").remaining(seams.clock.unix_ms()), kYoutubeDailyQuota - kYoutubeListCost - kYoutubeSearchCost);

  // The same key's chat is still read, paced by the quota it has (14.4 s a page), not a used-up one (a minute).
  {
    std::lock_guard lock(steps_mutex);
    steps_at_report.clear();
  }
  // The first feed has been joined, so nothing else counts while the steps start again from zero.
  steps = 0;
  auto video = run("dQw4w9WgXcQ", std::string("key-search"));
  EXPECT_EQ(describe(*video->reports.next()), "connected");
  ASSERT_TRUE(request("/youtube/v3/liveChat/messages").is_object());
  // The second list call can come only after one full wait, which is what the bounds below
  // measure.
  ASSERT_TRUE(request("/youtube/v3/liveChat/messages").is_object());
  EXPECT_TRUE(video->stop());
  // With some 9,890 units left a wait is about 14.5 s, or 145 steps. At one page a minute it would
  // be 600 and break the upper bound, which leaves room for a second wait that has begun.
  EXPECT_LE(steps.load(), 2 * 150) << "paced as with quota left";
  EXPECT_GE(steps.load(), 144);
}

TEST_F(YoutubeKeyFixture, a_lost_chat_is_looked_for_on_its_video_before_the_channel_is_searched) {
  // The second video lookup returns another chat id. Without a change of id the test could not
  // tell a new lookup from a retry of the lost chat.
  start({{{"path", "/youtube/v3/channels"}, {"answer", json_answer({{"items", {{{"id", "UCchannel"}}}}})}},
         {{"path", "/youtube/v3/search"}, {"answer", json_answer({{"items", {{{"id", {{"videoId", "vid-1"}}}}}}})}},
         {{"path", "/youtube/v3/videos"}, {"responses", {live_video("chat-1"), live_video("chat-2")}}},
         {{"path", "/youtube/v3/liveChat/messages"},
          {"responses",
           {api_error(404, "youtube.liveChat", "liveChatNotFound", "The live chat that you are trying to retrieve cannot be found."),
            json_answer({{"items", Value::array()}, {"pollingIntervalMillis", 2000}})}}}});
  auto feed = run("@Streamer", std::string("key-lost"));
  EXPECT_EQ(describe(*feed->reports.next()), "connected");
  EXPECT_EQ(describe(*feed->reports.next()),
            "error: youtube chat: The live chat that you are trying to retrieve cannot be found.");
  EXPECT_EQ(describe(*feed->reports.next()), "connected");
  // The path is tested first, so the query is read just from requests to the list. Seeing chat-2
  // there proves that the new id is in use.
  auto second = api->wait_for([](const Value& e) {
    return e["path"] == "/youtube/v3/liveChat/messages" && e["query"].get<std::string>().starts_with("liveChatId=chat-2");
  });
  EXPECT_TRUE(second);
  EXPECT_TRUE(feed->stop());
  // The peer logs each request before it answers, so every request of the stopped feed is logged by now.
  int searches = 0, videos = 0;
  while (auto r = api->wait_for("request", 0ms)) {
    searches += (*r)["path"] == "/youtube/v3/search";
    videos += (*r)["path"] == "/youtube/v3/videos";
  }
  EXPECT_EQ(searches, 1) << "the lost chat cost a videos.list (1 unit), not another search (100)";
  EXPECT_EQ(videos, 2);
}

TEST(YoutubeStream, responses_are_cut_out_of_the_stream_whatever_the_chunks) {
  // The text is full of traps: brackets inside a string must not change the nesting, the escaped
  // quote must not end the string, and the escaped backslash just before the closing quote must
  // not hide that quote.
  const std::string first = R"({"nextPageToken":"t1","items":[{"id":"a","snippet":{"displayMessage":"} ] { \" \\"}}]})";
  const std::string second = R"({"nextPageToken":"t2","items":[]})";
  // Google's HTTP form of a server stream (one array written element by element), and bare objects one a line.
  for (const std::string& stream : {"[" + first + "\n," + second + "\n]", first + "\n" + second + "\n"}) {
    // Both ends are included, so one of the two chunks is empty at the first and last cut. The
    // cuts between them split escapes, keys and separators at every byte.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      SCOPED_TRACE(cut);
      YoutubeStreamSplitter splitter;
      auto a = splitter.feed(std::string_view(stream).substr(0, cut));
      auto b = splitter.feed(std::string_view(stream).substr(cut));
      ASSERT_TRUE(a && b);
      // An object comes out of the call that completes it, so where the cut falls decides which
      // call returns it. Joined, the two results must always be the same.
      a->insert(a->end(), b->begin(), b->end());
      // The cut-out text must match byte for byte: separators and the outer array are gone, and
      // nothing inside is rewritten.
      EXPECT_EQ(*a, (std::vector<std::string>{first, second}));
    }
  }
  YoutubeStreamSplitter endless;
  // The object never closes, so the splitter would have to buffer without limit. It reports
  // failure once kLimit is passed.
  EXPECT_FALSE(endless.feed("{\"items\":\"" + std::string(YoutubeStreamSplitter::kLimit, 'x'))) << "a broken stream";
}

// A chat line as the stream peer sends it. Its author has a channelId, so the post has a userId
// that a ban can later match.
Value said(const char* id, const char* text, const char* who = "UCviewer") {
  return {{"kind", "youtube#liveChatMessage"},
          {"id", id},
          {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", text}, {"textMessageDetails", {{"messageText", text}}}}},
          {"authorDetails", {{"channelId", who}, {"displayName", "Vi"}}}};
}

// target is the line to remove; id belongs to the deletion itself and must not show up in the
// removal.
Value deleted(const char* id, const char* target) {
  return {{"kind", "youtube#liveChatMessage"},
          {"id", id},
          {"snippet", {{"type", "messageDeletedEvent"}, {"messageDeletedDetails", {{"deletedMessageId", target}}}}},
          {"authorDetails", {{"channelId", "UCmod"}, {"displayName", "Mo"}, {"isChatModerator", true}}}};
}

// The banned user and the acting moderator are separate channels here, as in the page test above.
Value banned(const char* id, const char* who) {
  return {{"kind", "youtube#liveChatMessage"},
          {"id", id},
          {"snippet", {{"type", "userBannedEvent"},
                       {"userBannedDetails", {{"bannedUserDetails", {{"channelId", who}}}, {"banType", "permanent"}}}}},
          {"authorDetails", {{"channelId", "UCmod"}, {"displayName", "Mo"}, {"isChatModerator", true}}}};
}

// Counts what is in the log now, without waiting, and takes out the requests to other paths as
// well. Call it after the feed has stopped, and not twice for two paths: the second call would
// find the log empty.
int requests_to(peers::PeerProcess& api, std::string_view path) {
  int n = 0;
  while (auto r = api.wait_for("request", 0ms)) n += (*r)["path"] == path;
  return n;
}

// The list path is a prefix of the stream path, so requests are told apart by comparing the whole
// path.
constexpr const char* kStreamPath = "/youtube/v3/liveChat/messages/stream";
constexpr const char* kListPath = "/youtube/v3/liveChat/messages";

// Lines and removals come over the open stream as they are sent; one stream call is charged once, and no list call
// is made while it serves.
TEST_F(YoutubeKeyFixture, the_chat_is_read_over_the_message_stream) {
  for (const char* form : {"array", "lines"}) {
    SCOPED_TRACE(form);
    // A key for each form, so that the second round starts with a full ledger and the exact
    // remainder below holds for both.
    const std::string key = std::string("key-stream-") + form;
    start_chat({{"backlog", {said("old", "said before we came")}}, {"stream_form", form}});
    auto feed = run("dQw4w9WgXcQ", key);
    EXPECT_EQ(describe(*feed->reports.next()), "connected");
    auto opened = request(kStreamPath);
    EXPECT_EQ(opened["query"], "liveChatId=chat-1&part=id,snippet,authorDetails&maxResults=200&key=" + key);
    // The peer says when its stream is open. Commands sent after that travel over the stream and
    // cannot be mistaken for backlog.
    ASSERT_TRUE(api->wait_for("streaming"));
    command(*api, {{"say", {said("m1", "hi"), said("m2", "spam", "UCspammer")}}});
    command(*api, {{"say", {deleted("d1", "m1"), banned("b1", "UCspammer")}}});
    for (const char* want :
         {R"({"capability":"chat","color":"","messageId":"m1","platform":"youtube","t":"chat","text":"hi","user":"Vi","userId":"UCviewer"})",
          R"({"capability":"chat","color":"","messageId":"m2","platform":"youtube","t":"chat","text":"spam","user":"Vi","userId":"UCspammer"})",
          R"({"messageId":"m1","platform":"youtube","t":"chat_remove"})",
          R"({"platform":"youtube","t":"chat_remove","userId":"UCspammer"})"}) {
      auto post = hub.next_post();
      ASSERT_TRUE(post) << want;
      // The first post is already m1, so a posted backlog line would fail right here.
      EXPECT_EQ(post->body, want) << "the backlog is not posted";
    }
    EXPECT_TRUE(feed->stop());
    // One lookup and one stream call: 10000 - 1 - 5 = 9994, however many lines came over the
    // stream.
    EXPECT_EQ(youtube_quota_for(key).remaining(seams.clock.unix_ms()), kYoutubeDailyQuota - kYoutubeListCost - kYoutubeChatPageCost);
    EXPECT_EQ(requests_to(*api, kListPath), 0);
  }
}

// A stream the server ends is opened again from its last page token, at the quota's pace (14.4 s), and charged again.
TEST_F(YoutubeKeyFixture, an_ended_stream_is_opened_again_from_its_page_token_at_the_quotas_pace) {
  start_chat({{"stream_ends_after", 2}});
  auto feed = run("dQw4w9WgXcQ", std::string("key-reopen"));
  ASSERT_TRUE(api->wait_for("streaming"));
  command(*api, {{"say", {said("m1", "first")}}});
  // This takes the request that opened the stream; the wait after it takes the one that opened it
  // again.
  auto reopened = api->wait_for([](const Value& e) { return e["event"] == "request" && e["path"] == kStreamPath; });
  ASSERT_TRUE(reopened);
  reopened = api->wait_for([](const Value& e) { return e["event"] == "request" && e["path"] == kStreamPath; });
  ASSERT_TRUE(reopened);
  // Going on from t1 is what keeps lines from being lost or posted twice across the gap.
  EXPECT_TRUE((*reopened)["query"].get<std::string>().ends_with("&pageToken=t1"));
  // The new stream has to be open before the second line is sent.
  ASSERT_TRUE(api->wait_for("streaming"));
  command(*api, {{"say", {said("m2", "second")}}});
  for (const char* text : {"first", "second"}) {
    auto post = hub.next_post();
    ASSERT_TRUE(post) << text;
    EXPECT_NE(post->body.find(std::string("\"text\":\"") + text + "\""), std::string::npos) << post->body;
  }
  // Read before stop(), so that the steps of shutting down are not counted.
  const int slept = steps.load();
  EXPECT_TRUE(feed->stop());
  EXPECT_GE(slept, 144) << "not opened again at once";
  // Upper bound for two waits plus a little slack, as the second stream may have ended too by now.
  EXPECT_LE(slept, 2 * 144 + 10);
  // At most, not exactly: a third opening before the stop would cost another 5 units.
  EXPECT_LE(youtube_quota_for("key-reopen").remaining(seams.clock.unix_ms()),
            kYoutubeDailyQuota - kYoutubeListCost - 2 * kYoutubeChatPageCost);
}

// The list call takes over where the stream is refused (not served, not allowed) or answers nothing; a refusal that
// speaks of the quota or the chat itself is taken as the list call's would be.
TEST_F(YoutubeKeyFixture, a_refused_stream_falls_back_to_the_polled_list) {
  struct Case {
    const char* what;
    Value script;
  };
  const Case cases[] = {
      {"not found", {{"stream", api_error(404, "global", "notFound", "Not Found")}}},
      {"not implemented", {{"stream", {{"status", 501}, {"json", {{"error", {{"code", 501}, {"message", "Not Implemented"}}}}}}}}},
      {"forbidden for this key", {{"stream", api_error(403, "global", "forbidden", "Method doesn't allow unregistered callers.")}}},
      {"an empty stream", {{"stream_ends_after", 0}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = "key-fallback-" + std::to_string(n++);
    // The table is const, so the script is copied before the backlog is added.
    Value script = c.script;
    script["backlog"] = {said("old", "before")};
    start_chat(script);
    auto feed = run("dQw4w9WgXcQ", key);
    EXPECT_EQ(describe(*feed->reports.next()), "connected");
    ASSERT_FALSE(request(kStreamPath).is_null());
    // The first list page counts as backlog, so its request is awaited before m1 is said;
    // otherwise m1 could be swallowed with it.
    ASSERT_FALSE(request(kListPath).is_null());
    // Both items are sent together, and the line must still be posted before its removal, or the
    // hub would be left showing it.
    command(*api, {{"say", {said("m1", "polled"), deleted("d1", "m1")}}});
    auto line = hub.next_post();
    ASSERT_TRUE(line);
    EXPECT_NE(line->body.find(R"("text":"polled")"), std::string::npos) << line->body;
    auto removal = hub.next_post();
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->body, R"({"messageId":"m1","platform":"youtube","t":"chat_remove"})");
    EXPECT_TRUE(feed->stop());
    // The one stream request was taken from the log above, so a count of 0 means that no second
    // attempt was made.
    EXPECT_EQ(requests_to(*api, kStreamPath), 0) << "the stream is not asked again in this run";
  }

  // Refused for the quota: the feed ends as with the list call, which is not tried.
  start_chat({{"stream", api_error(403, "youtube.quota", "quotaExceeded",
                                   "The request cannot be completed because you have exceeded your quota.")}});
  app::Flag stop;
  Reports reports;
  auto ended = run_youtube_chat("dQw4w9WgXcQ", std::string("key-stream-quota"), hub, stop, reports.callback(),
                                seams.seams());
  ASSERT_FALSE(request(kStreamPath).is_null());
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "YouTube API quota used up for today: it resets at midnight Pacific time, in 9 h 46 min");
  // Falling back here would spend another call on a key that the server has just refused.
  EXPECT_EQ(requests_to(*api, kListPath), 0);
}

// An error element inside an open stream means what the same error means to the list call.
TEST_F(YoutubeKeyFixture, an_error_in_the_stream_ends_the_chat_as_the_list_would) {
  start_chat(Value::object());
  auto feed = run("dQw4w9WgXcQ", std::string("key-stream-ended"));
  EXPECT_EQ(describe(*feed->reports.next()), "connected");
  ASSERT_TRUE(api->wait_for("streaming"));
  // The stream is already open with a good status when this arrives, so the error has to be
  // recognised from the element itself.
  command(*api, {{"error", {{"error", {{"code", 403}, {"message", "The live chat is no longer live."},
                                       {"errors", {{{"domain", "youtube.liveChat"}, {"reason", "liveChatEnded"}}}}}}}}});
  auto r = feed->reports.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(describe(*r), "status: YouTube stream ended");
  // The end of the stream is a normal end: the feed has returned without an error by the time it
  // is joined.
  EXPECT_TRUE(feed->stop());
  EXPECT_EQ(requests_to(*api, kListPath), 0);
}

// Both checks come before the feed does anything: a key or input of blanks counts as missing,
// nothing is reported and the error is returned at once. The key is checked first.
TEST(YoutubeKeyChat, refuses_a_missing_key_then_a_missing_input) {
  Reports reports;
  app::Flag stop;
  HubFake hub;  // nothing may reach it
  auto nokey = run_youtube_chat("chan", std::string("  "), hub, stop, reports.callback());
  ASSERT_FALSE(nokey);
  EXPECT_EQ(nokey.error().message, "YouTube needs a Data API key");
  auto noinput = run_youtube_chat(" ", std::string("k"), hub, stop, reports.callback());
  ASSERT_FALSE(noinput);
  EXPECT_EQ(noinput.error().message, "no YouTube channel / video given");
  EXPECT_EQ(reports.count(), 0u);
}

TEST_F(YoutubeKeyFixture, live_viewers_for_video_inputs_only) {
  start({{{"path", "/youtube/v3/videos"},
          {"answer", json_answer({{"items", {{{"liveStreamingDetails", {{"concurrentViewers", "321"}}}}}}})}}});
  // The count arrives as the string "321" and is returned as a number.
  EXPECT_EQ(youtube_live_viewers("https://youtu.be/dQw4w9WgXcQ", "k"), std::optional<std::uint64_t>(321));
  EXPECT_EQ(youtube_live_viewers("dQw4w9WgXcQ", "k"), std::optional<std::uint64_t>(321));
  // Stricter than resolve_youtube_target(), which takes the same text for a video: here an input
  // that may be a channel gets no lookup result.
  EXPECT_EQ(youtube_live_viewers("UCabcdefghi", "k"), std::nullopt) << "11 characters beginning with UC";
  EXPECT_EQ(youtube_live_viewers("@handle", "k"), std::nullopt);
  // A blank key gives no count, even for a valid video id.
  EXPECT_EQ(youtube_live_viewers("dQw4w9WgXcQ", " "), std::nullopt);
}

}  // namespace
}  // namespace gc::chat
