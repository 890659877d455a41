// Replay clips and the capture record against the OBS protocol fake, on a clock that moves only when polled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fake_pacing.hpp"
#include "obs/replay_clips.hpp"
#include "obs_test_support.hpp"
#include "peers/loopback_ports.hpp"

namespace gc::obs {
namespace {

using json::Value;
using testing::FakePacing;
using testing::MemoryObs;
using testing::request_types;
using testing::requests_until;
using testing::start_obs_fake;
using ::testing::EndsWith;
using ::testing::StartsWith;

// Compared as a whole, both as the returned error and as the text stored in the capture record.
const std::string kNotRunning = "OBS Replay Buffer is not running. Start it before saving a clip.";
// The 12 seconds in the text go with the default waiting time, which the stale-clip test measures
// as 12,000 ms of fake sleep; the two have to change together.
const std::string kNoConfirm =
    "OBS accepted the replay save request but did not confirm a new clip file within 12 seconds. Keep Replay Buffer "
    "running and try again.";

// Keeps every event in order of arrival so that tests can compare the sequence. The sink holds a
// pointer to this object, so the recorder must outlive whatever was given the sink.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<std::string, Value>> events;
  EventSink sink() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex);
      // A payload that is not valid JSON is kept as a plain string value, so a malformed event
      // still shows up in the list.
      events.emplace_back(std::string(name), json::json_from_text(payload).value_or(Value(payload)));
    };
  }
  // Picks the capture events and skips others, such as "listener". It reads without taking the
  // mutex, so call it when no event can still arrive.
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (auto& [name, v] : events)
      if (name == "capture") out.push_back(v["state"].get<std::string>());
    return out;
  }
};

// Two clocks are kept apart here: clock paces the polling and counts its sleeps, while wall
// supplies the timestamps in the capture record. Moving one does not move the other.
struct ClipFixture : ::testing::Test {
  test::TempDir dir{"gc-obs-clips"};
  MemoryObs m;
  FakePacing clock;
  app::Locked<model::CaptureSession> record;
  ManualClock wall{1'700'000'000'000};
  Recorder recorder;
  CaptureLink link() { return CaptureLink{record, wall, recorder.sink()}; }
};

// The buffer's state is asked before a save is sent. When it is off, the attempt still passes
// through "requested" and ends as "failed", with the same text in the record as in the returned
// error.
TEST_F(ClipFixture, replay_buffer_off_fails_before_any_save_and_marks_the_record) {
  auto peer = start_obs_fake();
  ASSERT_TRUE(peer);
  m.point_at(peer->port());
  auto r = obs_save_replay(link(), m.shared(), clock.pacing());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kNotRunning);
  auto rec = record.copy();
  EXPECT_EQ(rec.state, model::CaptureState::failed);
  EXPECT_EQ(rec.last_error, kNotRunning);
  EXPECT_EQ(rec.trigger, "manual");
  EXPECT_EQ(recorder.states(), (std::vector<std::string>{"requested", "failed"}));
  EXPECT_EQ(request_types(requests_until(*peer, "GetReplayBufferStatus")),
            std::vector<std::string>{"GetReplayBufferStatus"});
  // GetVersion serves as a marker on the same session: had a save been sent after the status
  // request, it would be read before the marker and the count would be more than one.
  ASSERT_TRUE(obs_request(*m.slot.client, "GetVersion", Value::object()));
  EXPECT_EQ(requests_until(*peer, "GetVersion").size(), 1u);  // no SaveReplayBuffer went out in between
}

TEST_F(ClipFixture, first_clip_of_the_run_is_accepted_at_the_first_check) {
  auto peer = start_obs_fake({{"replay", {{"active", true}, {"dir", dir.path().string()}}}});
  ASSERT_TRUE(peer);
  m.point_at(peer->port());
  auto r = obs_save_replay(link(), m.shared(), clock.pacing());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (dir.path() / "replay-1.mkv").string());
  // The new path is checked straight after the save, so a clip that is already there costs no
  // sleep at all.
  EXPECT_EQ(clock.sleeps, 0);
  EXPECT_EQ(record.copy().state, model::CaptureState::saved);
  EXPECT_EQ(record.copy().last_error, std::nullopt);
  EXPECT_EQ(recorder.states(), (std::vector<std::string>{"requested", "saved"}));
}

// With "write" off the fake names a clip without creating it. The path alone is not enough; the
// file has to exist before the save counts as done.
TEST_F(ClipFixture, a_path_not_yet_on_disk_is_polled_until_it_is) {
  auto peer = start_obs_fake({{"replay", {{"active", true}, {"dir", dir.path().string()}, {"write", false}}}});
  ASSERT_TRUE(peer);
  m.point_at(peer->port());
  // The hook gets the number of the sleep, so the file appears during the third one and the next
  // check finds it. Three sleeps of 400 ms make the 1200 ms below.
  clock.on_sleep = [&](int n) {
    if (n == 3) std::ofstream(dir.path() / "replay-1.mkv") << "clip";
  };
  auto r = obs_save_replay(link(), m.shared(), clock.pacing());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(clock.sleeps, 3);
  EXPECT_EQ(clock.slept, std::chrono::milliseconds(1200));
}

// The fake names the same old file before and after the save. That file does exist, so the disk
// check cannot tell it from a new clip; what gives it away is that the path has not changed.
TEST_F(ClipFixture, the_previous_clip_reported_for_twelve_seconds_is_a_failure) {
  std::ofstream(dir.path() / "old.mkv") << "clip";
  auto peer = start_obs_fake({{"replay", {{"active", true}}},
                              {"respond", {{"GetLastReplayBufferReplay", {{"savedReplayPath", (dir.path() / "old.mkv").string()}}}}}});
  ASSERT_TRUE(peer);
  m.point_at(peer->port());
  auto r = obs_save_replay(link(), m.shared(), clock.pacing());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kNoConfirm);
  // Fake time, so the test does not wait for real. At 400 ms a sleep this is 30 sleeps before
  // giving up.
  EXPECT_EQ(clock.slept, std::chrono::milliseconds(12'000));
  EXPECT_EQ(record.copy().last_error, kNoConfirm);
}

// With the disk check off, the path is returned as OBS gave it, even though no such file exists
// here. A remote OBS writes to its own disk, where this machine cannot look.
TEST_F(ClipFixture, a_remote_obs_is_trusted_on_its_word) {
  auto peer = start_obs_fake({{"replay", {{"active", true}}}});
  ASSERT_TRUE(peer);
  auto client = testing::connect_fake(*peer);
  ASSERT_TRUE(client);
  auto remote = save_replay_clip(*client, {.check_on_disk = false, .pacing = clock.pacing()});
  ASSERT_TRUE(remote) << remote.error().message;
  EXPECT_EQ(*remote, "/nonexistent/replay-1.mkv");
  // Loopback is recognised as an address, as a name in any case and as bracketed IPv6. A LAN
  // address or host name counts as another machine.
  EXPECT_TRUE(is_local_host("127.0.0.1"));
  EXPECT_TRUE(is_local_host("LOCALHOST"));
  EXPECT_TRUE(is_local_host("[::1]"));
  EXPECT_FALSE(is_local_host("192.168.1.20"));
  EXPECT_FALSE(is_local_host("obs-pc.lan"));
}

// The fake takes the save and then cuts the session, so the answer is lost although the clip was
// made. Sending the save again would make a second clip; the retry asks for the last clip instead.
TEST_F(ClipFixture, a_save_cut_off_by_a_broken_session_is_confirmed_not_repeated) {
  auto peer = start_obs_fake({{"replay", {{"active", true}, {"dir", dir.path().string()}}},
                              {"drop_after", {{"SaveReplayBuffer", 1}}}});
  ASSERT_TRUE(peer);
  m.point_at(peer->port());
  auto r = save_replay_clip_with_retry(m.shared(), clock.pacing());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (dir.path() / "replay-1.mkv").string());
  // This first read runs up to the question for the last clip that precedes the save. Its result
  // is dropped, and the next read starts from there and shows the save and the question after it.
  auto seen = request_types(requests_until(*peer, "GetLastReplayBufferReplay"));
  seen = request_types(requests_until(*peer, "GetLastReplayBufferReplay"));
  EXPECT_EQ(seen, (std::vector<std::string>{"SaveReplayBuffer", "GetLastReplayBufferReplay"}));
  // Nothing more may arrive, in particular no second save. The wait is real time, which is why it
  // is short.
  EXPECT_EQ(peer->wait_for("request", std::chrono::milliseconds(300)), std::nullopt);
}

// Goes through three states of the record: nothing failed yet, failed, and saved. A retry is
// allowed in the second alone, and a refused one emits no event.
TEST_F(ClipFixture, retrying_a_capture) {
  auto refused = obs_retry_capture(link(), m.shared(), clock.pacing());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "no failed capture is available to retry");
  EXPECT_TRUE(recorder.events.empty());

  // A port that refuses connections gives a real failed capture to retry, with its session id and
  // start time kept in the copy below.
  peers::RefusingPort port;
  m.point_at(port.port());
  ASSERT_FALSE(obs_save_replay(link(), m.shared(), clock.pacing()));
  auto failed = record.copy();
  ASSERT_EQ(failed.state, model::CaptureState::failed);
  EXPECT_THAT(*failed.last_error, StartsWith("can't reach OBS at "));

  auto peer = start_obs_fake({{"replay", {{"active", true}, {"dir", dir.path().string()}}}});
  ASSERT_TRUE(peer);
  m.point_at(peer->port());
  recorder.events.clear();
  // Moves the wall clock so that a changed updated_at can be told from an unchanged started_at:
  // 1,700,000,000,000 plus 5,000 gives the value checked below.
  wall.advance(5000);
  auto retried = obs_retry_capture(link(), m.shared(), clock.pacing());
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_EQ(recorder.states(), (std::vector<std::string>{"recovering", "saved"}));
  EXPECT_EQ(recorder.events[0].second["retry_count"], 1);
  EXPECT_EQ(recorder.events[0].second["session_id"], *failed.session_id);
  // A retry continues the same capture: session id and start time stay, while the retry count and
  // the update time move on.
  auto done = record.copy();
  EXPECT_EQ(done.session_id, failed.session_id);
  EXPECT_EQ(done.started_at, failed.started_at);
  EXPECT_EQ(done.updated_at, 1'700'000'005'000);

  auto again = obs_retry_capture(link(), m.shared(), clock.pacing());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "no failed capture is available to retry");
}

// Each é takes two bytes in UTF-8, so the first one fills bytes 509 and 510. A cut after byte 509
// would split it and leave invalid text, so the cut moves back to 508 and the dots are added
// there.
TEST_F(ClipFixture, a_long_failure_is_cut_on_a_character_boundary) {
  begin_capture(link(), "manual");
  std::string text(508, 'x');
  text += "éééééééééééééééééééééééééééééééééééééééééééééé";  // crosses 509 bytes inside a character
  fail_capture(link(), text);
  auto stored = *record.copy().last_error;
  EXPECT_EQ(stored, std::string(508, 'x') + "...");
}

// The connect error is replaced by a short text, which goes into the record and, with "clip
// skipped: " in front, into the listener status that follows as the third and last event.
TEST_F(ClipFixture, the_clip_saver_reports_unreachable_obs_in_its_own_words) {
  peers::RefusingPort port;
  m.point_at(port.port());
  replay_clip_saver_thread(link(), m.shared(), clock.pacing());
  auto rec = record.copy();
  EXPECT_EQ(rec.trigger, "automatic");
  EXPECT_EQ(rec.last_error, "OBS not connected!");
  ASSERT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events[2].first, "listener");
  EXPECT_EQ(recorder.events[2].second, (Value{{"kind", "status"}, {"text", "clip skipped: OBS not connected!"}}));
}

TEST_F(ClipFixture, the_clip_saver_drops_a_session_after_a_failure_and_reports_a_saved_clip) {
  auto peer = start_obs_fake({{"replay", {{"dir", dir.path().string()}}}});
  ASSERT_TRUE(peer);
  m.point_at(peer->port());
  replay_clip_saver_thread(link(), m.shared(), clock.pacing());
  // The failed run must have emptied the slot. Otherwise the second run would go on with the
  // session to the first peer, whose buffer is off, and not open one to the new port.
  EXPECT_FALSE(m.slot.client);
  EXPECT_EQ(record.copy().last_error, kNotRunning);

  auto active = start_obs_fake({{"replay", {{"active", true}, {"dir", dir.path().string()}}}});
  ASSERT_TRUE(active);
  m.point_at(active->port());
  // Copied now because the next run overwrites the record with its own session id.
  std::string first_id = *record.copy().session_id;
  replay_clip_saver_thread(link(), m.shared(), clock.pacing());
  EXPECT_TRUE(m.slot.client);
  EXPECT_EQ(recorder.events.back().second,
            (Value{{"kind", "status"}, {"text", "📎 saved replay-buffer clip to " + (dir.path() / "replay-1.mkv").string()}}));
  // Session ids count attempts: the second ends with the next number.
  auto number = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
  // The lambda reads the digits after the last dash, so an id ending in "-7" must be followed by
  // one ending in "-8".
  EXPECT_EQ(number(*record.copy().session_id), number(first_id) + 1);
}

}  // namespace
}  // namespace gc::obs
