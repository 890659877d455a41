#include "server/hub.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/json.hpp"
#include "server/text.hpp"

#include "test_support.hpp"

namespace gc::server {
namespace {

using support::FakeClock;
using support::Lines;

struct HubFixture : ::testing::Test {
  FakeClock clock;
  FakeClock steady;  // the stall clock, moved apart from the wall clock
  Lines lines;
  Hub hub{HubOptions{clock.clock(), lines.printer(), steady.clock()}};

  static std::vector<std::string> drain(SseClientQueue& q) {
    std::vector<EventLine> batch;
    std::vector<std::string> out;
    while (q.take_all(batch, std::chrono::milliseconds(0)) == SseClientQueue::Wait::items) {
    }
    for (const auto& l : batch) out.push_back(*l);
    return out;
  }
};

TEST_F(HubFixture, CleansEachFrameIntoExactlyOneDataLine) {
  struct Case {
    std::string frame, line;
  };
  const std::vector<Case> cases = {
      {"{\"a\":\"x\ny\"}\r\n", "data: {\"a\":\"x y\"}\n\n"},
      {"  {\"a\":1}  ", "data: {\"a\":1}\n\n"},
      {"{\"a\":\"x\r\ny\"}", "data: {\"a\":\"x  y\"}\n\n"},       // a CR LF pair becomes two spaces
      {"\xC2\xA0{\"u\":\"\xC3\xA9\"}\xE3\x80\x80", "data: {\"u\":\"\xC3\xA9\"}\n\n"},
      {"not json at all", "data: not json at all\n\n"},
  };
  auto reg = hub.register_client();
  for (const auto& c : cases) hub.publish_hub_frame(c.frame);
  const auto got = drain(*reg.queue);
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].line) << cases[i].frame;
}

// A frame handed over parsed (publish_chat) reaches each reader exactly as its compact text posted to /chat does:
// the same kind rule (a "t" that is no plain string is no kind, one beyond ASCII is as written), the same
// now-playing rule and memory.
TEST(HubParsedFrames, GoOutAsTheirTextWould) {
  const std::vector<json::Value> frames = {
      {{"t", "chat"}, {"text", "hi"}},
      {{"t", "loud"}, {"level", 0.5}},
      {{"t", "a\"b"}, {"x", 1}},
      {{"t", 5}},
      {{"t", "caf\xc3\xa9"}},
      {{"t", "a\xff"}},  // not UTF-8: the writer sets down U+FFFD
      {{"event", "follow"}},
      json::Value::array({1, 2}),
      {{"t", "nowplaying"}, {"source", "trackglow"}, {"kind", "track"}, {"title", "Song"}},
      {{"t", "nowplaying"}, {"source", "spotify"}, {"kind", "track"}, {"title", "Held back"}},
  };
  FakeClock clock;
  Hub posted(HubOptions{clock.clock(), nullptr, clock.clock()});
  Hub published(HubOptions{clock.clock(), nullptr, clock.clock()});
  auto readers = [](Hub& hub) {
    return std::vector<Hub::Registration>{hub.register_client(), hub.register_client(true, {}, {}, {"chat"}),
                                          hub.register_client(true, {"loud", "a\"b"}),
                                          hub.register_client(true, {}, {"chat"}),
                                          hub.register_client(true, {}, {}, {"caf\xc3\xa9", "a\xff", "a\xef\xbf\xbd"})};
  };
  auto from_text = readers(posted), from_value = readers(published);
  for (const auto& frame : frames) {
    posted.broadcast_frame(json::write_json_compact(frame));
    published.publish_chat(frame);
    published.publish_chat(frame);  // twice: the "changed" reader must drop the repeat alike
    posted.broadcast_frame(json::write_json_compact(frame));
  }
  auto drain = [](SseClientQueue& q) {
    std::vector<EventLine> got;
    (void)q.take_all(got, std::chrono::milliseconds(0));
    std::vector<std::string> lines;
    for (const auto& l : got) lines.push_back(*l);
    return lines;
  };
  for (std::size_t i = 0; i < from_text.size(); ++i)
    EXPECT_EQ(drain(*from_value[i].queue), drain(*from_text[i].queue)) << "reader " << i;
  EXPECT_EQ(published.last_nowplaying_json(), posted.last_nowplaying_json());
  EXPECT_EQ(published.broadcasts(), posted.broadcasts());
}

TEST_F(HubFixture, CountsAndPrintsAFanOutWithNoClient) {
  clock.now = 1234;
  hub.publish_hub_frame(R"({"t":"chat"})");
  EXPECT_EQ(lines.all(), std::vector<std::string>{"  fire \u2192 0 client(s)\n"});
  EXPECT_EQ(hub.hub_status_json(),
            R"({"ok":true,"clients":0,"bufferCapacity":512,"broadcasts":1,"droppedFrames":0,"lastBroadcastAt":1234,)"
            R"("maxQueuedFrames":0,"peakQueueDepth":0,"cut":[]})");
}

TEST_F(HubFixture, PrunesAStoppedClientWhoseQueueHolds512AndItStillDrainsThem) {
  auto slow = hub.register_client();
  auto fast = hub.register_client();
  for (int i = 0; i < 512; ++i) {
    hub.broadcast_frame("{\"n\":" + std::to_string(i) + "}");
    ASSERT_EQ(drain(*fast.queue).size(), 1u);
    saturating_sub(fast.queue->queued, 1);
  }
  EXPECT_EQ(hub.hub_client_count(), 2u);
  EXPECT_NE(hub.hub_status_json().find(R"("maxQueuedFrames":512,"peakQueueDepth":512)"), std::string::npos);
  lines.clear();

  steady.now += SseClientQueue::kStallMs;  // and nothing taken meanwhile: it has stopped reading
  hub.broadcast_frame(R"({"n":512})");
  EXPECT_EQ(lines.all(), (std::vector<std::string>{concat("  events client #", slow.id,
                                                          " cut: stopped reading (512 frames, 8594 bytes queued)\n"),
                                                   "  fire \u2192 1 client(s) (pruned dead)\n"}));
  EXPECT_EQ(hub.hub_client_count(), 1u);
  EXPECT_NE(hub.hub_status_json().find(R"("droppedFrames":1,)"), std::string::npos);
  EXPECT_EQ(drain(*fast.queue).size(), 1u);

  // The removed client's queue still yields its 512 frames in order, then reports itself closed.
  std::vector<EventLine> batch;
  ASSERT_EQ(slow.queue->take_all(batch, std::chrono::milliseconds(0)), SseClientQueue::Wait::items);
  ASSERT_EQ(batch.size(), 512u);
  EXPECT_EQ(*batch.front(), "data: {\"n\":0}\n\n");
  EXPECT_EQ(*batch.back(), "data: {\"n\":511}\n\n");
  EXPECT_EQ(slow.queue->take_all(batch, std::chrono::milliseconds(0)), SseClientQueue::Wait::closed);
}

// An overlay counts as stopped by time without progress, not by depth: one that keeps taking frames while it is
// behind is kept past 512 (up to the ceiling), one that has taken nothing for the stall time is cut at 512.
TEST_F(HubFixture, CutsAnOverlayAt512OnlyOnceItHasTakenNothingForTheStallTime) {
  struct Step {
    int push = 0;           // frames broadcast
    std::uint64_t wait = 0; // steady ms that pass first
    int take = 0;           // frames the overlay's stream takes first
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool cut;
    std::size_t kept_frames;  // what the overlay's queue holds at the end
  };
  constexpr std::uint64_t kStall = SseClientQueue::kStallMs;
  const std::vector<Case> cases = {
      {"stopped, just short of the stall time", {{512}, {1, kStall - 1}}, false, 513},
      {"stopped for the stall time", {{512}, {1, kStall}}, true, 512},
      {"stopped, under 512 frames", {{511}, {1, 10 * kStall}}, false, 512},
      {"reading slowly, far behind", {{512}, {300, kStall - 1, 10}, {300, kStall - 1, 10}, {300, kStall - 1, 10}}, false,
       1382},
      {"reading slowly, then stopped", {{512}, {300, kStall - 1, 10}, {1, kStall}}, true, 802},
      {"reading, but at the ceiling", {{512}, {3584, 1, 1}, {2, 1}}, true, SseClientQueue::kReadingCapacity},
      {"idle an hour, then a burst", {{0, 3'600'000}, {600}}, false, 600},
      {"caught up, then a burst after the stall time", {{100}, {0, 1, 100}, {600, 10 * kStall}}, false, 600},
  };
  for (const auto& c : cases) {
    Hub h{HubOptions{clock.clock(), nullptr, steady.clock()}};
    auto overlay = h.register_client();
    for (const Step& s : c.steps) {
      steady.now += s.wait;
      std::vector<EventLine> taken;
      if (s.take > 0) (void)overlay.queue->take_ready(taken, static_cast<std::size_t>(s.take));
      for (int i = 0; i < s.push; ++i) h.broadcast_frame("{}");
    }
    EXPECT_EQ(h.hub_client_count(), c.cut ? 0u : 1u) << c.what;
    EXPECT_EQ(h.dropped_frames(), c.cut ? 1u : 0u) << c.what;
    EXPECT_EQ(overlay.queue->size(), c.kept_frames) << c.what;
  }
}

// A post's answer waits only while an overlay that is reading is more than kHeldBacklog frames behind.
TEST_F(HubFixture, HoldsPostAnswersWhileAReadingOverlayIsFarBehind) {
  int answered = 0;
  auto answer = [&] { ++answered; };
  auto behind = hub.register_client();
  auto caught_up = hub.register_client();
  auto broadcast = [&](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) hub.broadcast_frame("{}");
    std::vector<EventLine> all;
    (void)caught_up.queue->take_ready(all);
  };
  broadcast(Hub::kHeldBacklog);
  hub.when_caught_up(answer);
  EXPECT_EQ(answered, 1);  // at the bound: answered at once

  broadcast(1);
  hub.when_caught_up(answer);
  hub.when_caught_up(answer);
  hub.release_held();
  EXPECT_EQ(answered, 1);  // one over it, and waiting only since now
  std::vector<EventLine> taken;
  (void)behind.queue->take_ready(taken, 1);
  hub.release_held();
  EXPECT_EQ(answered, 3);  // it took a frame and is back at the bound: both answers go

  broadcast(1);
  hub.when_caught_up(answer);
  steady.now += Hub::kHoldMs - 1;
  hub.release_held();
  EXPECT_EQ(answered, 3);
  steady.now += 1;  // it has taken nothing for the hold time: it holds nobody back any more
  hub.release_held();
  EXPECT_EQ(answered, 4);
  hub.when_caught_up(answer);
  EXPECT_EQ(answered, 5);

  (void)behind.queue->take_ready(taken);
  broadcast(Hub::kHeldBacklog + 1);
  hub.when_caught_up(answer);
  hub.release_held(true);  // the server stops: every held answer goes
  EXPECT_EQ(answered, 6);
}

// Large frames: a reader taking a few MB a second is far behind in bytes long before it is in frames. Its poster
// waits for it instead of the reader being cut at its byte budget.
TEST_F(HubFixture, HoldsPostAnswersWhileAReadingOverlayHoldsMoreThanAMegabyte) {
  int answered = 0;
  auto reader = hub.register_client();
  const std::string frame = "{\"art\":\"" + std::string(20'000, 'a') + "\"}";
  for (int i = 0; i < 60; ++i) hub.broadcast_frame(frame);  // 1.2 MB in 60 frames, under the frame bound
  hub.when_caught_up([&] { ++answered; });
  EXPECT_EQ(answered, 0);
  std::vector<EventLine> taken;
  // A write's worth at a time (what the server's loop takes), each take counting as progress.
  while (reader.queue->bytes() > Hub::kHeldBytes) {
    steady.now += 50;
    ASSERT_EQ(reader.queue->take_ready(taken, 64, 128 * 1024), SseClientQueue::Wait::items);
    EXPECT_LE(taken.size(), 7u);
    saturating_sub(reader.queue->queued, taken.size());
    taken.clear();
    hub.release_held();
    EXPECT_EQ(answered, reader.queue->bytes() > Hub::kHeldBytes ? 0 : 1);
  }
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(hub.dropped_frames(), 0u);
}

TEST_F(HubFixture, StatusNamesEachCutStreamAndTheBoundItMet) {
  struct Case {
    const char* what;
    std::function<void(Hub&, Hub::Registration&)> run;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"stopped reading", [&](Hub& h, Hub::Registration&) {
         for (int i = 0; i < 512; ++i) h.broadcast_frame("{}");
         steady.now += SseClientQueue::kStallMs;
         h.broadcast_frame("{}");
       }, "stopped reading"},
      {"reading, at the ceiling", [&](Hub& h, Hub::Registration& r) {
         std::vector<EventLine> taken;
         for (int i = 0; i < 10'000 && h.hub_client_count() > 0; ++i) {
           if (i % 256 == 0) (void)r.queue->take_ready(taken, 1);  // taking, so never stalled
           h.broadcast_frame("{}");
         }
       }, "too far behind"},
      {"over the byte budget", [&](Hub& h, Hub::Registration&) {
         const std::string big = "{\"art\":\"" + std::string(1u << 20, 'a') + "\"}";
         for (int i = 0; i < 40; ++i) h.broadcast_frame(big);
       }, "over its byte budget"},
  };
  for (const auto& c : cases) {
    Lines printed;
    Hub h{HubOptions{clock.clock(), printed.printer(), steady.clock()}};
    auto reg = h.register_client();
    clock.now = 5000;
    c.run(h, reg);
    ASSERT_EQ(h.hub_client_count(), 0u) << c.what;
    const std::string status = h.hub_status_json();
    EXPECT_NE(status.find(concat(R"("cut":[{"client":)", reg.id, R"(,"overlay":true,"at":5000,"reason":")", c.reason,
                                 R"(","queuedFrames":)")),
              std::string::npos)
        << c.what << ": " << status;
    bool said = false;
    for (const auto& line : printed.all())
      said = said || line.starts_with(concat("  events client #", reg.id, " cut: ", c.reason));
    EXPECT_TRUE(said) << c.what;
  }
}

// A reader names the kinds it reads or skips, and the frame's kind is found wherever its `t` stands.
TEST_F(HubFixture, AReaderGetsOnlyTheKindsItNamesWhateverTheKeyOrder) {
  const std::vector<std::string> frames = {
      R"({"t":"loud","v":0})",
      R"({"badges":[],"text":"hi {\"t\":\"x\"}","t":"chat","user":"a"})",  // sorted keys: `t` late
      R"({"nested":{"t":"chat"},"t":"song"})",                               // a nested `t` is not the kind
      R"({"event":"follow","vars":{}})",                                     // no kind: reaches every reader
      R"({"t":"overlay","name":"counter"})",
      R"({"t":"ch\u0061t"})",                                                // an escaped kind is no kind
  };
  struct Case {
    const char* what;
    std::vector<std::string> skip, only;
    std::vector<std::size_t> got;  // indexes into frames
  };
  const std::vector<Case> cases = {
      {"everything", {}, {}, {0, 1, 2, 3, 4, 5}},
      {"skips chat written with sorted keys", {"loud", "chat"}, {}, {2, 3, 4, 5}},
      {"only its settings", {}, {"overlay"}, {3, 4, 5}},
      {"only chat", {}, {"chat", "overlay"}, {1, 3, 4, 5}},
      {"only and skip", {"chat"}, {"chat", "song"}, {2, 3, 5}},
  };
  std::vector<Hub::Registration> regs;
  for (const auto& c : cases) regs.push_back(hub.register_client(true, c.skip, {}, c.only));
  for (const auto& f : frames) hub.broadcast_frame(f);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> want;
    for (std::size_t at : cases[i].got) want.push_back("data: " + frames[at] + "\n\n");
    EXPECT_EQ(drain(*regs[i].queue), want) << cases[i].what;
  }
}

// Past the table of named kinds, a reader may get more than it asked for, never less.
TEST_F(HubFixture, KindsBeyondTheTableStillReachTheReadersThatNameThem) {
  std::vector<std::string> many;
  for (std::size_t i = 0; i < 2 * 63; ++i) many.push_back("k" + std::to_string(i));
  auto filler = hub.register_client(true, many);
  auto late = hub.register_client(true, {"k125"}, {}, {"k124", "overlay"});
  hub.broadcast_frame(R"({"t":"k124"})");
  hub.broadcast_frame(R"({"t":"k125"})");  // shares the last bit with k124: sent after all
  hub.broadcast_frame(R"({"t":"k0"})");    // named in the table, not asked for
  EXPECT_EQ(drain(*late.queue), (std::vector<std::string>{"data: {\"t\":\"k124\"}\n\n", "data: {\"t\":\"k125\"}\n\n"}));
  EXPECT_EQ(drain(*filler.queue).size(), 2u);  // k124 and k125 could not be skipped: beyond its table
}

TEST_F(HubFixture, DropsTheClientWhoseConsumerHasGone) {
  auto gone = hub.register_client();
  gone.queue->close_consumer();
  hub.broadcast_frame("{}");
  EXPECT_EQ(hub.hub_client_count(), 0u);
  EXPECT_EQ(lines.all().back(), "  fire \u2192 0 client(s) (pruned dead)\n");
  EXPECT_EQ(hub.dropped_frames(), 0u);  // a reader that left loses nothing
}

TEST_F(HubFixture, StatusReportsTheLargestQueue) {
  auto a = hub.register_client();
  auto b = hub.register_client();
  auto c = hub.register_client();
  for (int i = 0; i < 7; ++i) hub.broadcast_frame("{}");
  (void)drain(*a.queue);
  a.queue->queued = 0;
  std::vector<EventLine> batch;
  (void)c.queue->take_all(batch, std::chrono::milliseconds(0));
  c.queue->queued = 2;  // as if the stream had written all but two
  EXPECT_NE(hub.hub_status_json().find(R"("clients":3,)"), std::string::npos);
  EXPECT_NE(hub.hub_status_json().find(R"("maxQueuedFrames":7,)"), std::string::npos);
}

TEST_F(HubFixture, ADashboardStreamGetsEveryFrameButIsNoOverlayInTheStatus) {
  auto dashboard = hub.register_client(false);
  EXPECT_EQ(hub.hub_client_count(), 0u);
  hub.broadcast_frame("{}");  // the dashboard has not read it yet
  EXPECT_NE(hub.hub_status_json().find(R"("clients":0,)"), std::string::npos);
  EXPECT_NE(hub.hub_status_json().find(R"("maxQueuedFrames":0,)"), std::string::npos);

  auto overlay = hub.register_client();
  hub.broadcast_frame("{}");  // the dashboard holds two, the overlay one
  EXPECT_NE(hub.hub_status_json().find(R"("clients":1,)"), std::string::npos);
  EXPECT_NE(hub.hub_status_json().find(R"("maxQueuedFrames":1,)"), std::string::npos);
  EXPECT_EQ(drain(*dashboard.queue).size(), 2u);
  EXPECT_EQ(drain(*overlay.queue).size(), 1u);
}

TEST_F(HubFixture, ClientIdsStartAtOneAndAreNeverReused) {
  auto first = hub.register_client();
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.total, 1u);
  hub.unregister_client(first.id);
  auto second = hub.register_client();
  auto third = hub.register_client();
  EXPECT_EQ(second.id, 2u);
  EXPECT_EQ(third.id, 3u);
  EXPECT_EQ(third.total, 2u);
  hub.unregister_client(first.id);  // removing an absent client changes nothing
  EXPECT_EQ(hub.hub_client_count(), 2u);
}

TEST_F(HubFixture, KeepsTheLast25FiredAlertsAndReplaysTheNewestUnchanged) {
  EXPECT_EQ(hub.last_fired_alert(), std::nullopt);
  EXPECT_EQ(hub.replay_last_fired_alert(), std::nullopt);
  EXPECT_EQ(hub.broadcasts(), 0u);

  for (int i = 1; i <= 26; ++i) hub.remember_fired_alert("{\"n\":" + std::to_string(i) + ",\"s\":\"a\nb\"}");
  EXPECT_EQ(hub.last_fired_alert(), "{\"n\":26,\"s\":\"a\nb\"}");

  auto reg = hub.register_client();
  EXPECT_EQ(hub.replay_last_fired_alert(), "{\"n\":26,\"s\":\"a\nb\"}");
  EXPECT_EQ(drain(*reg.queue), std::vector<std::string>{"data: {\"n\":26,\"s\":\"a b\"}\n\n"});
}

TEST_F(HubFixture, The26thRememberedAlertPushesOutTheFirst) {
  for (int i = 1; i <= 25; ++i) hub.remember_fired_alert(std::to_string(i));
  auto kept = hub.recent_fired_alerts();
  ASSERT_EQ(kept.size(), 25u);
  EXPECT_EQ(kept.front(), "1");
  hub.remember_fired_alert("26");
  kept = hub.recent_fired_alerts();
  ASSERT_EQ(kept.size(), 25u);
  EXPECT_EQ(kept.front(), "2");
  EXPECT_EQ(kept.back(), "26");
}

// An alert posted to /fire carries an id; a reader that was away names the last id it saw and is given the alerts
// it missed, each once and only while fresh. Every other frame goes out as before, without an id.
TEST_F(HubFixture, AReaderThatWasAwayGetsTheFreshAlertsItMissedOnce) {
  auto live = hub.register_client();
  for (int i = 1; i <= 3; ++i) hub.fire_alert("{\"n\":" + std::to_string(i) + "}");
  hub.publish_hub_frame(R"({"t":"chat"})");
  const std::string run = hub.run_id();
  const auto alert = [&](int n) { return "id: " + run + "-" + std::to_string(n) + "\ndata: {\"n\":" + std::to_string(n) + "}\n\n"; };
  EXPECT_EQ(drain(*live.queue), (std::vector<std::string>{alert(1), alert(2), alert(3), "data: {\"t\":\"chat\"}\n\n"}));

  struct Case {
    std::string last_event_id;
    std::vector<std::string> queued;
  };
  const std::vector<Case> cases = {
      {"", {}},                                     // a page opened now starts from now
      {run + "-1", {alert(2), alert(3)}},           // this run: what came after
      {run + "-3", {}},
      {"0123456789abcdef-40", {alert(1), alert(2), alert(3)}},  // an earlier run: glowcast restarted
      {"garbage", {alert(1), alert(2), alert(3)}},
  };
  for (const auto& c : cases) {
    auto reg = hub.register_client(true, {}, {}, {}, c.last_event_id);
    EXPECT_EQ(drain(*reg.queue), c.queued) << c.last_event_id;
    hub.unregister_client(reg.id);
  }

  // Long past: an overlay opened after a while does not replay old alerts on stream.
  clock.now += kAlertReplayFreshMs + 1;
  hub.fire_alert(R"({"n":4})");
  auto later = hub.register_client(true, {}, {}, {}, "0123456789abcdef-40");
  EXPECT_EQ(drain(*later.queue), std::vector<std::string>{alert(4)});
}

struct NowplayingStep {
  std::uint64_t at;
  std::string frame;
  bool sent;
};

TEST_F(HubFixture, HoldsBackOtherNowplayingSourcesFor15SecondsAfterEachMusicPlayerReport) {
  const std::string track = R"({"t":"nowplaying","kind":"track","source":"TrackGlow","title":"A"})";
  const std::string idle = R"({"t":"nowplaying","kind":"IDLE","source":"trackglow"})";
  const std::string other = R"({"t":"nowplaying","kind":"track","source":"spotify","title":"B"})";
  const std::string sourceless = R"({"t":"nowplaying","kind":"idle"})";
  const std::string chat = R"({"t":"chat","text":"hi"})";
  const std::uint64_t T = 1'000'000;
  const std::vector<NowplayingStep> steps = {
      {T - 1, other, true},          // nothing held yet
      {T, track, true},
      {T + 14'999, other, false},
      {T + 14'999, sourceless, false},
      {T + 14'999, chat, true},      // only now-playing frames are held
      {T + 15'000, other, true},
      {T + 20'000, track, true},     // each report pushes the hold again
      {T + 34'999, other, false},
      {T + 34'999, idle, true},      // the player going idle ends the hold at once
      {T + 35'000, other, true},
  };
  auto reg = hub.register_client();
  std::uint64_t expected_broadcasts = 0;
  for (const auto& s : steps) {
    clock.now = s.at;
    lines.clear();
    hub.publish_hub_frame(s.frame);
    const auto got = drain(*reg.queue);
    if (s.sent) {
      ++expected_broadcasts;
      EXPECT_EQ(got.size(), 1u) << s.at << " " << s.frame;
    } else {
      EXPECT_TRUE(got.empty()) << s.at << " " << s.frame;
      EXPECT_EQ(lines.all(), std::vector<std::string>{"  nowplaying suppressed while Trackglow broadcast is active\n"});
    }
    EXPECT_EQ(hub.broadcasts(), expected_broadcasts) << s.at;
  }
}

TEST_F(HubFixture, RemembersTheMusicPlayerFrameNormalized) {
  EXPECT_EQ(hub.last_nowplaying_json(), R"({"t":"nowplaying","kind":"idle","source":"trackglow"})");
  hub.publish_hub_frame(R"({"t":"nowplaying","kind":"track","source":"trackglow","title":"A","extra":1})");
  EXPECT_EQ(hub.last_nowplaying_json(),
            R"({"t":"nowplaying","kind":"track","source":"trackglow","title":"A","artist":"","album":"",)"
            R"("art_url":"","duration_ms":0,"progress_ms":0,"is_playing":false})");
  // A music-player frame that does not normalize keeps the stored one, but is still sent.
  auto reg = hub.register_client();
  hub.publish_hub_frame(R"({"t":"nowplaying","kind":"track","source":"trackglow","title":" "})");
  EXPECT_EQ(drain(*reg.queue).size(), 1u);
  EXPECT_NE(hub.last_nowplaying_json().find(R"("title":"A")"), std::string::npos);
  // Another source is never stored.
  clock.now += 60'000;
  hub.publish_hub_frame(R"({"t":"nowplaying","kind":"track","source":"spotify","title":"B"})");
  EXPECT_NE(hub.last_nowplaying_json().find(R"("title":"A")"), std::string::npos);
}

TEST_F(HubFixture, HookSlotsAnswerOnceFilledAndCallsRunOneAtATime) {
  EXPECT_EQ(hub.run_action("{}").error().message, "no action handler registered");
  EXPECT_EQ(hub.run_lists(), "{}");

  std::atomic<int> inside{0}, most{0};
  hub.set_action_handler([&](std::string_view body) -> Result<void> {
    const int now = ++inside;
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --inside;
    if (body == "bad") return fail("nope");
    return {};
  });
  hub.set_lists_provider([] { return std::string(R"({"rules":[]})"); });
  EXPECT_EQ(hub.run_lists(), R"({"rules":[]})");
  EXPECT_EQ(hub.run_action("bad").error().message, "nope");

  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      for (int k = 0; k < 5; ++k) (void)hub.run_action("ok");
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(most.load(), 1);
}

TEST_F(HubFixture, ConcurrentProducersDeliverEveryFrameToEveryClientInOneOrder) {
  auto a = hub.register_client();
  auto b = hub.register_client();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < 100; ++i) hub.publish_hub_frame("{\"p\":" + std::to_string(p) + ",\"i\":" + std::to_string(i) + "}");
    });
  for (auto& t : producers) t.join();
  const auto ga = drain(*a.queue);
  const auto gb = drain(*b.queue);
  EXPECT_EQ(ga.size(), 400u);
  EXPECT_EQ(ga, gb);
}

}  // namespace
}  // namespace gc::server
