/*
 * Checks how a stream session is announced, counted and kept in the history. Starting and stopping
 * only publish a frame with the start time, where 0 means no session. A counter watches the frames
 * that go through the hub, adds them up while a session runs and saves its state to a file, so
 * that a new counter on the same folder carries on. When the session ends, the totals become one
 * history record, and the history file holds a limited number of these.
 */
#include "automation/session.hpp"
#include "automation/session_counter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "server/hub.hpp"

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
  // A clock before the epoch gives a start of 0, so this start frame reads the same as the stop
  // frame before it.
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
  // The file is filled to its limit, so each record added below pushes out exactly one old one:
  // first n 0, then n 1.
  for (int i = 0; i < 200; ++i) full.push_back(Value{{"n", i}});
  put(analytics_path(root), json::write_json_pretty(full));
  // Records are stored without a look at their form, so even a plain text or a number survives.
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
  // At this point no file exists yet, which reads the same as an empty history.
  EXPECT_EQ(get_analytics(root), Value::array());
  // An object, a text that is not JSON and a bare number: each parses differently, yet none is an
  // array.
  for (const char* text : {R"({"sessions":[]})", "not json", "12"}) {
    SCOPED_TRACE(text);
    put(analytics_path(root), text);
    EXPECT_EQ(get_analytics(root), Value::array());
    const Value record{{"durationMin", 90}, {"follow", 3}};
    ASSERT_TRUE(record_session(root, record));
    // The new record stands alone, so nothing of the unusable content is carried over.
    EXPECT_EQ(get_analytics(root), Value::array({record}));
  }
}

TEST_F(Analytics, a_failed_write_is_reported) {
  // Putting a file below this path turns the path itself into a folder, so writing the history
  // there has to fail.
  put(analytics_path(root) / "inside", "x");
  auto saved = record_session(root, Value{{"n", 1}});
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message, ::testing::StartsWith("write analytics.json: "));
}

// The running session, counted in the back end from the hub's own frames: the same figures whether a page was
// open or not, kept across a restart, and handed to the history once when it ends.
class RunningSession : public ::testing::Test {
 protected:
  test::TempDir dir{"gc-running-session"};
  std::filesystem::path root = dir.path();
  ManualClock clock{1'700'000'000'000};
  std::vector<Value> recorded;
  // The hub shares the test's clock, so it must be declared after it. Both outlive the counters,
  // which are local to the tests.
  server::Hub hub{server::HubOptions{.clock = &clock, .print = nullptr}};

  // Stands for one start of the program: it builds a counter on the folder and connects it to the
  // hub. The hub holds only a raw pointer, and each call replaces the previous one. After a
  // counter is destroyed nothing may be published until the next call has set a new watcher.
  std::unique_ptr<SessionCounter> counter() {
    SessionCounter::Seams seams;
    seams.clock = &clock;
    // Collects the ended sessions in memory, so these tests do not depend on the history file.
    seams.record = [this](const Value& r) { recorded.push_back(r); };
    auto c = std::make_unique<SessionCounter>(root, std::move(seams));
    hub.set_frame_watcher([c = c.get()](std::string_view frame, std::string_view kind) { c->observe(frame, kind); });
    return c;
  }
  // Goes through the hub like any other frame, so the counter learns of a session by watching and
  // not by a direct call. An at of 0 reports that the stream is offline.
  void start(std::int64_t at) { hub.publish_hub_frame(listener_session_frame(at)); }
  static std::string listener_session_frame(std::int64_t at) {
    return json::write_json_compact(Value{{"startedAt", at}, {"t", "session"}});
  }
  void alert(const char* event, Value vars = Value::object()) {
    hub.publish_alert(Value{{"event", event}, {"source", "twitch"}, {"vars", std::move(vars)}});
  }
  void chat(const char* text = "hi") { hub.publish_chat(Value{{"t", "chat"}, {"text", text}}); }
  // The counter of a test is gone before this runs while the hub still exists, so the pointer left
  // in the watcher is removed here.
  ~RunningSession() override { hub.set_frame_watcher(nullptr); }
};

TEST_F(RunningSession, counts_each_kind_as_the_dashboard_reads_it) {
  auto c = counter();
  alert("follow", {{"name", "Early"}});  // before any session: nothing counts
  chat();
  start(1'700'000'000'000);
  clock.advance(std::chrono::minutes(5));
  struct Case {
    const char* event;
    Value vars;
  };
  // The totals below follow from these rows. The gift_sub rows add 5 and 1 to make 6, because a
  // missing amount counts as one. Bits and tips count once per alert and keep their amounts apart:
  // 250 bits, 7.5 in tips and 400 diamonds. An alert named chat is no chat message and adds
  // nothing to the chat count.
  const std::vector<Case> alerts = {
      {"follow", {{"name", "Ann"}}},
      {"follow", {{"name", ""}}},                       // counted, no name to list
      {"gift_sub", {{"amount", 5}}},                    // a community gift of five
      {"gift_sub", Value::object()},                    // one
      {"bits", {{"amount", "250"}}},                    // a numeric text
      {"tip", {{"amount", 7.5}}},                       // dollars keep their cents
      {"tip", {{"amount", 400}, {"platform", "tiktok"}}},  // TikTok diamonds apart
      {"raid", {{"viewers", 12}}},
      {"subscription", {{"amount", "n/a"}}},
      {"follow", {{"name", "Test"}, {"__test", true}}},  // test and preview alerts never count
      {"bits", {{"amount", 9}, {"__test", "1"}}},
      {"chat", {{"text", "an alert named chat"}}},
      {"hype_train", Value::object()},  // not a session figure
  };
  for (const Case& a : alerts) alert(a.event, a.vars);
  for (int i = 0; i < 3; ++i) chat();
  // Neither frame may count: the first is marked as a test, the second removes a message.
  hub.publish_chat(Value{{"t", "chat"}, {"text", "preview"}, {"vars", {{"__test", 1}}}});
  hub.publish_chat(Value{{"t", "chat_remove"}, {"id", "m1"}});
  hub.publish_hub_frame(R"({"t":"loud","level":0.5,"event":"follow"})");  // another kind naming an event
  // Posted alerts arrive as raw text by another way into the hub but count like the rest. This is
  // the third follow and the newest name.
  hub.fire_alert(R"({"event":"follow","vars":{"name":"Posted"}})");  // an outside caller's POST /fire

  const Value s = c->snapshot();
  EXPECT_EQ(s["startedAt"], 1'700'000'000'000);
  // Three follows but two names below: the follow with an empty name is counted and not listed.
  EXPECT_EQ(s["counts"], (Value{{"follow", 3}, {"subscription", 1}, {"gift_sub", 6}, {"bits", 1}, {"raid", 1},
                                {"tip", 2}, {"chat", 3}}));
  EXPECT_EQ(s["bitsAmt"], 250);
  EXPECT_EQ(s["tipAmt"], 7.5);
  EXPECT_EQ(s["diamondAmt"], 400);
  EXPECT_EQ(s["followers"], Value::array({"Posted", "Ann"})) << "newest first";
  // The start plus 300,000 ms, the five minutes the clock was moved before the alerts.
  EXPECT_EQ(s["lastSeenAt"], 1'700'000'300'000);
}

TEST_F(RunningSession, carries_on_across_a_restart_and_the_same_stream_reported_again) {
  {
    // The inner scope destroys this counter before the next one is built, so all that the second
    // one knows must come from the folder.
    auto c = counter();
    start(1'700'000'000'000);
    alert("follow", {{"name", "Ann"}});
    chat();
    c->note_viewers(40);
    c->note_viewers(25);  // the peak stays
  }
  // A restart (and one killed before its save, which the next start reads as it was).
  auto c = counter();
  EXPECT_EQ(c->snapshot()["counts"]["follow"], 1);
  EXPECT_EQ(c->snapshot()["peakViewers"], 40);
  // The same start time marks the same session, so the counts go on. A different one would end the
  // session and begin another.
  start(1'700'000'000'000);  // the listener reports the running stream again after the restart
  alert("follow", {{"name", "Bo"}});
  const Value s = c->snapshot();
  EXPECT_EQ(s["counts"]["follow"], 2);
  EXPECT_EQ(s["counts"]["chat"], 1);
  EXPECT_EQ(s["followers"], Value::array({"Bo", "Ann"}));
  EXPECT_TRUE(recorded.empty()) << "a continued session is not an ended one";
  start(1'700'700'000'000'000);  // a start past the year 9999 is no stream's: the session goes on
  EXPECT_EQ(std::make_pair(c->snapshot()["startedAt"], recorded.size()), std::make_pair(Value(1'700'000'000'000), std::size_t{0}));
  // Compared while the counter is still alive, so the file must be up to date already and cannot
  // depend on a save in the destructor.
  EXPECT_EQ(*json::json_from_text(test::slurp(running_session_path(root))), c->snapshot()) << "what a kill -9 would leave";
}

TEST_F(RunningSession, an_ended_session_goes_to_the_history_once_and_an_empty_one_not_at_all) {
  auto c = counter();
  start(1'766'010'840'000);  // 2025-12-17T22:34:00Z
  clock.set(1'766'010'840'000 + 90 * 60'000);
  alert("bits", {{"amount", 300}});
  alert("subscription");
  alert("tip", {{"amount", 5}});
  alert("tip", {{"amount", 1000}, {"platform", "tiktok"}});
  c->note_viewers(1200);
  start(0);  // offline
  // After the first report no session is running, so the second has nothing to end and must not
  // add a record.
  start(0);  // told twice
  ASSERT_EQ(recorded.size(), 1u);
  // The end is the clock's time when offline was reported, 90 minutes after the start. Both tips
  // are in the count of 2, but the TikTok one goes to diamondAmt, so tipAmt is only 5.
  EXPECT_EQ(recorded[0], (Value{{"date", "2025-12-17T22:34:00.000Z"}, {"startedAt", 1'766'010'840'000},
                                {"endedAt", 1'766'010'840'000 + 90 * 60'000}, {"durationMin", 90}, {"follow", 0},
                                {"subscription", 1}, {"gift_sub", 0}, {"bits", 1}, {"bitsAmt", 300}, {"raid", 0},
                                {"tip", 2}, {"tipAmt", 5}, {"chat", 0}, {"peakViewers", 1200}, {"diamondAmt", 1000},
                                {"revenue", 15.5}}));
  EXPECT_EQ(c->snapshot(), fresh_session());

  // A manual start over a running session ends it first; a session with nothing counted leaves no history.
  start(1'766'100'000'000);
  // The session before this one had no alerts and no chat, so replacing it must leave the history
  // at one record.
  start(1'766'200'000'000);
  EXPECT_EQ(recorded.size(), 1u);
  // A single chat message is enough to make the session worth a record once the next start ends
  // it.
  chat();
  start(1'766'300'000'000);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1]["chat"], 1);
  EXPECT_EQ(recorded[1]["startedAt"], 1'766'200'000'000);
}

TEST(SessionHistoryRecord, a_session_left_open_past_18_hours_ends_at_its_last_activity) {
  const std::int64_t start = 1'700'000'000'000;
  Value s = fresh_session(start);
  // The last activity is three hours in. After 20 hours, which is past the limit of 18, that
  // moment is taken as the end: 180 minutes.
  s["lastSeenAt"] = start + 3 * 3'600'000;
  s["counts"]["follow"] = 2;
  const Value old = session_history_record(s, start + 20 * 3'600'000);
  EXPECT_EQ(old["durationMin"], 180);
  EXPECT_EQ(old["endedAt"], start + 3 * 3'600'000);
  s["lastSeenAt"] = start;  // nothing after its start: it ends where it began
  EXPECT_EQ(session_history_record(s, start + 20 * 3'600'000)["durationMin"], 0);
  // At 17 hours the limit is not reached, so the given time is the end even though lastSeenAt
  // still equals the start: 17 * 60 = 1,020 minutes.
  EXPECT_EQ(session_history_record(s, start + 17 * 3'600'000)["durationMin"], 17 * 60) << "a long stream is not cut";
  // The end may not lie before the start, so it is raised to the start and the duration is 0
  // instead of -1 minute.
  const Value ahead = session_history_record(s, start - 60'000);  // the clock was set back since the start
  EXPECT_EQ(std::make_pair(ahead["endedAt"], ahead["durationMin"]), std::make_pair(Value(start), Value(0)));
}

TEST_F(RunningSession, a_kept_record_that_does_not_read_is_kept_aside_and_counts_as_none) {
  // Broken JSON, valid JSON that is no object, and an object whose members have the wrong types.
  // Each must leave the counter as if there had been no file.
  for (const char* text : {"{oops", "[1,2]", R"({"startedAt":"soon","counts":7})"}) {
    SCOPED_TRACE(text);
    test::put(running_session_path(root), text);
    auto c = counter();
    EXPECT_EQ(c->snapshot(), fresh_session());
    chat();  // no session: nothing counts
    EXPECT_EQ(c->snapshot(), fresh_session());
  }
  // Unlike in the loop above, a session is started this time, and that is what writes over the
  // file.
  test::put(running_session_path(root), "{oops");
  {
    auto c = counter();
    start(1'700'000'000'000);
  }
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root))
    kept += entry.path().filename().string().starts_with("session.json.corrupt-");
  EXPECT_EQ(kept, 1u) << "the unreadable file was kept aside before the new session replaced it";

  // A record written by hand with odd figures reads as the page would read it.
  test::put(running_session_path(root),
            R"({"startedAt":1700000000000,"counts":{"follow":"4","chat":null},"tipAmt":"2.5","followers":["a",7]})");
  // Odd members are converted one by one and do not spoil the record: the text "4" becomes 4, null
  // becomes 0, "2.5" becomes 2.5 and the follower 7 becomes a text. A usable startedAt is what
  // sets this record apart from the refused one with "soon".
  auto c = counter();
  const Value s = c->snapshot();
  EXPECT_EQ(s["counts"]["follow"], 4);
  EXPECT_EQ(s["counts"]["chat"], 0);
  EXPECT_EQ(s["tipAmt"], 2.5);
  EXPECT_EQ(s["followers"], Value::array({"a", "7"}));
}

}  // namespace
}  // namespace gc::automation
