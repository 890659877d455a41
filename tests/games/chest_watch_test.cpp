// The automatic chest watch and its pictures against the OBS protocol fake (tests/peers/obs_peer.mjs) serving
// scripted screenshots: starting once, stopping, the stop-then-start race, the order of the events of a count,
// the spacing on the watch's own clock, OBS going away and coming back, and the preview with its reconnect texts.
#include "games/chest_watch.hpp"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dashboard_events.hpp"
#include "common/piece_state.hpp"
#include "common/temp_dir.hpp"
#include "games/chest_png.hpp"
#include "games/counters.hpp"
#include "games/games_state.hpp"
#include "obs/obs_test_support.hpp"
#include "peers/real_obs.hpp"

namespace gc::games {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using json::Value;
using namespace std::chrono_literals;

const model::Region kRecommended{0.34f, 0.24f, 0.40f, 0.48f};
const std::string kWatching = "Watching the automatic chest-opening area. Waiting for the next opening cue...";
const std::string kCounted = "Chest-opening cue settled — counted +1. Watching for the next one.";
const std::string kWaiting = "Waiting for OBS source frames. Check the source name and OBS WebSocket.";

// A uniform grey screenshot: every watch area of it has this luma.
std::string grey_shot(std::uint8_t level) { return testing::data_url(testing::solid_png(64, 36, {level})); }

Value screenshots(const std::vector<int>& levels) {
  Value list = Value::array();
  for (int level : levels) list.push_back(grey_shot(static_cast<std::uint8_t>(level)));
  return list;
}

// Two video sources and a microphone. Error texts that suggest sources must list the first two and
// leave out the microphone; the second name carries an emoji, tags and repeated spaces for the
// label rules.
Value game_capture_inputs() {
  return Value::array({{{"name", "Game Capture"}, {"kind", "xcomposite_input"}},
                       {{"name", "\xF0\x9F\x8E\xAE <b>Game</b>   Capture"}, {"kind", "xcomposite_input"}},
                       {{"name", "Mic"}, {"kind", "pulse_input_capture"}}});
}

// The watch's waits on a clock of the test's own: each sleep moves it on, and a hook may stop the watch or hold
// the thread until the test lets it go.
struct WatchClock final : Clock {
  // The members are mutable because the Clock interface is const, although sleeping has to move
  // the time on.
  mutable std::mutex mutex;
  // Used in both directions: the watch announces that it is parked, and the test announces the
  // release.
  mutable std::condition_variable changed;
  mutable std::chrono::steady_clock::time_point now{};
  mutable int sleeps = 0;
  // The count starts at 0 and is raised before the comparison, so -1 never matches. The tests use
  // two sleeps per watch step, so 2 * n ends the watch after n steps.
  int stop_after = -1;        // raise the stop flag at this sleep
  bool hold = false;          // park every sleep until released
  mutable bool parked = false;
  // WatchRig replaces this with the state's own stop flag, so raising it here has the effect of a
  // stop request.
  mutable app::Flag stop;

  [[nodiscard]] std::int64_t unix_ms() const override {
    std::lock_guard lock(mutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  }
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override {
    std::lock_guard lock(mutex);
    return now;
  }
  // No real time passes. The time is moved on and the stop flag raised before the thread can park
  // or return, so the watch sees both as soon as it wakes.
  void sleep_for(std::chrono::milliseconds d) const override {
    std::unique_lock lock(mutex);
    now += d;
    if (++sleeps == stop_after) stop.store(true);
    parked = true;
    changed.notify_all();
    changed.wait(lock, [this] { return !hold; });
    parked = false;
  }
  obs::Pacing pacing() const { return obs::Pacing{this}; }
  // Set `hold` before the watch starts. Without it a sleep returns at once, and `parked` can be
  // false again before this thread gets to look.
  void wait_parked() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return parked; });
  }
  // `hold` stays false afterwards, so later sleeps run through without stopping.
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
};

struct WatchRig {
  // Declared first because members are initialised in this order and `state` takes its paths from
  // it. Destruction runs the other way round, so the directory outlives the state.
  test::TempDir root{"gc-chest-watch"};
  gc::testing::PieceState<GamesState> state{
      app::AppPaths{root.path(), root.path() / "tts/server.py", root.path() / "chat/tiktok.py"},
      root.path() / "voices"};
  obs::testing::MemoryObs memory;
  WatchClock clock;
  // Event and capture times come from this clock, which stands still. The watch's waits use
  // `clock`, so the two cannot be confused in the assertions.
  ManualClock wall{1'700'000'000'000};

  explicit WatchRig(std::uint16_t port) {
    memory.point_at(port);
    clock.stop = state.chest_watch_stop_flag;
  }
  // The result points at `clock` and `wall`, so a watch thread has to be joined before the rig
  // goes out of scope.
  ChestDeps deps() { return ChestDeps{memory.shared(), clock.pacing(), &wall}; }
};

// Tags go, runs of whitespace (no-break and em spaces included) become one space, and an emoji is
// dropped only when it leads and text follows. A name that leaves nothing, such as a lone tag,
// falls back to a fixed text.
TEST(ChestWatch, source_labels_for_the_streamer) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Game Capture", "Game Capture"},
      {"\xF0\x9F\x8E\xAE <b>Game</b>   Capture", "Game Capture"},
      {"<i>only a tag</i>", "only a tag"},
      {"<img src=x>", "selected OBS source"},
      {"Cam <unclosed", "Cam"},
      {"  Left\t\u00A0 Right\u2003 ", "Left Right"},
      {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},
      {"\xF0\x9F\x8E\xAE  Double", "Double"},
      {"Arena \xF0\x9F\x8E\xAE Cam", "Arena \xF0\x9F\x8E\xAE Cam"},
      {"", "selected OBS source"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(chest_source_label(name), label) << name;
}

TEST(ChestWatch, refused_starts_leave_the_status_alone) {
  auto peer = obs::testing::start_obs_fake({{"inputs", game_capture_inputs()}});
  ASSERT_TRUE(peer);
  WatchRig rig(peer->port());
  app::RecordingDashboardSink events;
  const Value before = chest_auto_status(rig.state);

  // The ideographic space U+3000 counts as blank too, so a name made only of such characters is
  // refused.
  auto blank = chest_auto_start(rig.state, rig.deps(), " \t\u3000", kRecommended, 0.5f);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Enter the OBS source name to watch (for example, Game Capture).");
  auto unknown = chest_auto_start(rig.state, rig.deps(), "Webcam", kRecommended, 0.5f);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "Automatic watch could not use OBS source: OBS source 'Webcam' was not found. Likely video sources: "
            "Game Capture, \xF0\x9F\x8E\xAE <b>Game</b>   Capture.");
  rig.memory.point_at(peers::free_loopback_port());
  // The session opened by the lookup above would still reach the fake. Dropping the client forces
  // a new connection, which now goes to a port with no listener.
  rig.memory.slot.client.reset();
  auto unreachable = chest_auto_start(rig.state, rig.deps(), "Game Capture", kRecommended, 0.5f);
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(unreachable.error().message, StartsWith("Automatic watch could not use OBS source: "));

  // All three refusals come before anything is published: same status, no running flag, no event.
  EXPECT_EQ(chest_auto_status(rig.state), before);
  EXPECT_FALSE(rig.state.chest_watch_running_flag.is_running());
  EXPECT_TRUE(events.events().empty());
}

TEST(ChestWatch, a_second_start_answers_the_running_watch_and_starts_no_thread) {
  auto peer = obs::testing::start_obs_fake({{"inputs", game_capture_inputs()}, {"screenshots", screenshots({40})}});
  ASSERT_TRUE(peer);
  WatchRig rig(peer->port());
  // Has to be set before the start, so that the thread stops in its first pause and stays alive
  // while the test makes its other calls.
  rig.clock.hold = true;
  app::RecordingDashboardSink events;

  std::thread first;
  // The typed name is trimmed and matched without regard to case; the status carries the name as
  // OBS spells it.
  auto started = chest_auto_start(rig.state, rig.deps(), "  game capture ", kRecommended, 0.5f, &first);
  ASSERT_TRUE(started) << started.error().message;
  // The region reads 0.48 although 0.48f widened to double is 0.47999998..., so the status must
  // turn its floats into short decimals.
  EXPECT_EQ(*started, json::json_from_text(R"({"active":true,"detections":0,"error":null,"lastEventAt":null,
      "message":"Watching the automatic chest-opening area. Waiting for the next opening cue...","mode":"assisted",
      "region":{"h":0.48,"w":0.4,"x":0.34,"y":0.24},
      "score":0.0,"source":"Game Capture","sourceLabel":"Game Capture"})").value());
  ASSERT_TRUE(first.joinable());
  rig.clock.wait_parked();

  std::thread second;
  // Region and last number differ from the first start on purpose: the running watch keeps its own
  // settings, and the answer shows the region of the first call.
  auto again = chest_auto_start(rig.state, rig.deps(), "Game Capture", {0.1f, 0.1f, 0.2f, 0.2f}, 1.0f, &second);
  ASSERT_TRUE(again);
  EXPECT_FALSE(second.joinable());
  EXPECT_EQ((*again)["region"], (*started)["region"]);
  EXPECT_EQ((*again)["active"], true);

  // The stop call returns at once with the interim text. The final "off" status comes from the
  // thread itself when it ends.
  auto stopping = chest_auto_stop(rig.state);
  EXPECT_EQ(stopping["active"], false);
  EXPECT_EQ(stopping["message"], "Stopping automatic watch...");
  // Release before join: the thread is parked in sleep_for, and joining first would wait forever.
  rig.clock.release();
  first.join();
  EXPECT_FALSE(rig.state.chest_watch_running_flag.is_running());
  auto last = events.payloads("chest-auto-status").back();
  EXPECT_EQ(last["active"], false);
  EXPECT_EQ(last["message"], "Automatic watch is off.");
  EXPECT_EQ(last["source"], "Game Capture");  // the rest stays for the streamer to read
}

TEST(ChestWatch, stop_then_start_before_the_thread_ends_starts_nothing) {
  auto peer = obs::testing::start_obs_fake({{"inputs", game_capture_inputs()}, {"screenshots", screenshots({40})}});
  ASSERT_TRUE(peer);
  WatchRig rig(peer->port());
  rig.clock.hold = true;

  std::thread first;
  ASSERT_TRUE(chest_auto_start(rig.state, rig.deps(), "Game Capture", kRecommended, 0.5f, &first));
  rig.clock.wait_parked();  // the thread is in its pause
  chest_auto_stop(rig.state);
  std::thread none;
  // The old thread still holds the running flag, so this call only returns the current status. It
  // neither starts a second thread nor withdraws the stop.
  auto raced = chest_auto_start(rig.state, rig.deps(), "Game Capture", kRecommended, 0.5f, &none);
  ASSERT_TRUE(raced);
  EXPECT_FALSE(none.joinable());
  EXPECT_EQ((*raced)["active"], false);
  EXPECT_EQ((*raced)["message"], "Stopping automatic watch...");

  // The stop is seen at the next check: the second 100 ms wait of the pause is skipped.
  const int sleeps_before = rig.clock.sleeps;
  rig.clock.release();
  first.join();
  EXPECT_EQ(rig.clock.sleeps, sleeps_before);
  EXPECT_EQ(chest_auto_status(rig.state)["message"], "Automatic watch is off.");

  // Once the thread has ended a start works again.
  rig.clock.stop_after = rig.clock.sleeps + 2;
  std::thread next;
  auto restarted = chest_auto_start(rig.state, rig.deps(), "Game Capture", kRecommended, 0.5f, &next);
  ASSERT_TRUE(restarted);
  ASSERT_TRUE(next.joinable());
  EXPECT_EQ((*restarted)["active"], true);
  next.join();
  EXPECT_FALSE(rig.state.chest_watch_running_flag.is_running());
}

TEST(ChestWatch, a_cue_is_counted_once_with_its_events_in_order_and_the_spacing_on_the_watch_clock) {
  // One screenshot per step, 200 ms of the watch's clock apart. Steps 1-3 are a cue (count at 0.6 s); steps 4-6 a
  // second one 0.6 s later (dropped); steps 19-21 a third, 3.6 s after the first count (counted).
  std::vector<int> levels = {0, 60, 60, 60, 120, 120, 120};
  // Indices 7 to 18 repeat level 120. These twelve unchanged frames give no cue and only let 2.4 s
  // pass before the change to 180.
  levels.resize(19, 120);
  for (int i = 0; i < 3; ++i) levels.push_back(180);
  auto peer = obs::testing::start_obs_fake({{"inputs", game_capture_inputs()}, {"screenshots", screenshots(levels)}});
  ASSERT_TRUE(peer);
  WatchRig rig(peer->port());
  // 22 frames with two sleeps each: the stop flag is raised at sleep 44, after the last frame has
  // been handled.
  rig.clock.stop_after = 2 * static_cast<int>(levels.size());
  app::RecordingDashboardSink events;

  std::thread watch;
  ASSERT_TRUE(chest_auto_start(rig.state, rig.deps(), "Game Capture", kRecommended, 0.5f, &watch));
  watch.join();

  std::vector<std::string> order;
  // Keeps only those status events that announce a count; the per-frame ones would hide the order.
  // The counted text contains a non-ASCII dash, so the search relies on the payload keeping it
  // unescaped.
  for (const auto& e : events.events())
    if (e.name != "chest-auto-status" || e.payload_json.find(kCounted) != std::string::npos) order.push_back(e.name);
  EXPECT_EQ(order, (std::vector<std::string>{"chest-auto-status", "chest-counter", "chest-auto-event",
                                             "chest-auto-status", "chest-counter", "chest-auto-event"}));
  auto counters = events.payloads("chest-counter");
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_EQ(counters[0]["stream"], 1);
  EXPECT_EQ(counters[1]["stream"], 2);
  EXPECT_EQ(counters[1]["alltime"], 2);
  auto cue = events.payloads("chest-auto-event");
  // The cue event carries the same tally as the counter event sent just before it.
  EXPECT_EQ(cue[1], (Value{{"config", counters[1]},
                           {"message", "Chest counted from the automatic chest-opening cue."},
                           {"reason", "visible-result-change"}}));

  auto statuses = events.payloads("chest-auto-status");
  // The first status is the start; then one per frame, then the farewell.
  ASSERT_EQ(statuses.size(), 1 + levels.size() + 1);
  // Index i here is step i, while the same step is at i + 1 in `statuses`, because the start comes
  // first. The count at step 3 is therefore read from statuses[4].
  std::vector<int> detections;
  for (std::size_t i = 1; i <= levels.size(); ++i) detections.push_back(statuses[i]["detections"].get<int>());
  EXPECT_EQ(detections[2], 0);
  EXPECT_EQ(detections[3], 1);
  // Step 6 completes the second cue, 0.6 s after the count at step 3, and is dropped. Step 21
  // comes at 4.2 s, 3.6 s after that count, and goes through.
  EXPECT_EQ(detections[6], 1);
  EXPECT_EQ(detections[21], 2);
  EXPECT_EQ(statuses[4]["message"], kCounted);
  EXPECT_EQ(statuses[4]["lastEventAt"], 1'700'000'000'000);
  EXPECT_EQ(statuses[5]["message"], kWatching);
  // The score compares a frame with the one before it. Step 3 follows 60 with 60 and scores 0,
  // step 1 goes from 0 to 60 and scores 60 / 255 = 0.235. The count thus comes once the picture
  // has settled, not at the jump.
  EXPECT_NEAR(statuses[4]["score"].get<double>(), 0.0, 1e-9);
  EXPECT_NEAR(statuses[2]["score"].get<double>(), 60.0 / 255.0, 1e-6);
  EXPECT_EQ(statuses.back()["message"], "Automatic watch is off.");
  EXPECT_EQ(statuses.back()["detections"], 2);

  // The latest frame is the watch's own, at the watch's size.
  auto frame = chest_auto_frame(rig.state);
  EXPECT_EQ(frame["active"], false);
  // This is the watch's fixed size and not measured from the picture: grey_shot draws 64 x 36.
  EXPECT_EQ(frame["width"], 480);
  EXPECT_EQ(frame["height"], 270);
  EXPECT_EQ(frame["source"], "Game Capture");
  EXPECT_EQ(frame["imageData"], grey_shot(180));
  EXPECT_EQ(frame["capturedAt"], 1'700'000'000'000);

  // A new watch starts its own detections at 0; the tally keeps counting.
  rig.clock.stop_after = rig.clock.sleeps + 2;
  std::thread again;
  auto restarted = chest_auto_start(rig.state, rig.deps(), "Game Capture", kRecommended, 0.5f, &again);
  ASSERT_TRUE(restarted);
  EXPECT_EQ((*restarted)["detections"], 0);
  again.join();
  // Adding 0 reads the tally without changing it. The restart reset the watch's detections but not
  // this count.
  EXPECT_EQ(chest_bump(rig.root.path(), 0).value()["stream"], 2);
}

TEST(ChestWatch, lost_obs_is_reported_each_step_and_a_good_frame_clears_the_error) {
  // The number in `drop` says which request of that kind loses the connection, here the second
  // screenshot, so the first step still succeeds.
  auto peer = obs::testing::start_obs_fake({{"inputs", game_capture_inputs()},
                                            {"screenshots", screenshots({10})},
                                            {"drop", {{"GetSourceScreenshot", 2}}}});
  ASSERT_TRUE(peer);
  WatchRig rig(peer->port());
  // Opens 2 and 3 fail (OBS gone), the 4th finds it again.
  const std::uint16_t port = peer->port();
  // Open 1 belongs to the start call, the later ones to the watch thread. The counter is read
  // again only after the join.
  int opens = 0;
  auto deps = rig.deps();
  deps.obs.connect = [&opens, port](const model::ObsConfig&) -> Result<obs::ObsClient> {
    ++opens;
    if (opens == 2 || opens == 3) return fail("connection refused");
    return obs::connect_obs("127.0.0.1", port, "");
  };
  // Four steps of two sleeps: a good frame, the loss, a refused connection, the recovery.
  rig.clock.stop_after = 8;
  app::RecordingDashboardSink events;
  std::thread watch;
  ASSERT_TRUE(chest_auto_start(rig.state, deps, "Game Capture", kRecommended, 0.5f, &watch));
  watch.join();

  auto statuses = events.payloads("chest-auto-status");
  ASSERT_EQ(statuses.size(), 6u);  // start, four steps, farewell
  EXPECT_EQ(statuses[1]["error"], nullptr);
  EXPECT_EQ(statuses[2]["message"], kWaiting);
  // This step still had a session, so its error names the loss first and then the failed
  // reconnect. The next step has no session left and reports the connection error alone.
  EXPECT_THAT(statuses[2]["error"].get<std::string>(), HasSubstr(". Reconnect failed: connection refused"));
  EXPECT_EQ(statuses[3]["message"], kWaiting);
  EXPECT_EQ(statuses[3]["error"], "connection refused");
  EXPECT_EQ(statuses[4]["error"], nullptr);
  EXPECT_EQ(statuses[4]["message"], kWatching);
  EXPECT_EQ(opens, 4);
}

TEST(ChestWatch, undecodable_frames_are_reported_and_the_watch_goes_on) {
  auto peer = obs::testing::start_obs_fake(
      {{"inputs", game_capture_inputs()},
       {"screenshots", Value::array({"data:image/png;base64,QQ", "data:image/png;base64,iVBORw0KGgo=", grey_shot(5)})}});
  ASSERT_TRUE(peer);
  WatchRig rig(peer->port());
  // Three steps, one for each scripted screenshot: broken Base64, a payload that gets as far as
  // the PNG decoder and fails there, and a good frame.
  rig.clock.stop_after = 6;
  app::RecordingDashboardSink events;
  std::thread watch;
  ASSERT_TRUE(chest_auto_start(rig.state, rig.deps(), "Game Capture", kRecommended, 0.5f, &watch));
  watch.join();
  auto statuses = events.payloads("chest-auto-status");
  ASSERT_EQ(statuses.size(), 5u);
  EXPECT_EQ(statuses[1]["message"], "OBS returned a frame, but Glowcast could not decode it.");
  EXPECT_EQ(statuses[1]["error"], "OBS screenshot was not valid base64: the padding is missing");
  EXPECT_THAT(statuses[2]["error"].get<std::string>(), StartsWith("OBS screenshot could not be decoded: PNG: "));
  // The first good frame clears the error, although the two before it failed.
  EXPECT_EQ(statuses[3]["error"], nullptr);
  // The undecodable frame is still the latest picture the dashboard sees.
  EXPECT_EQ(chest_auto_frame(rig.state)["imageData"], grey_shot(5));
}

TEST(ChestPreview, snapshot_of_the_resolved_source_and_its_errors) {
  auto peer = obs::testing::start_obs_fake({{"inputs", game_capture_inputs()}, {"screenshots", screenshots({99})},
                                            {"drop", {{"GetSourceScreenshot", 1}}}});
  ASSERT_TRUE(peer);
  WatchRig rig(peer->port());
  // Before any picture has been taken the record holds `active` alone, without empty size or
  // source fields.
  EXPECT_EQ(chest_auto_frame(rig.state), (Value{{"active", false}}));

  auto blank = chest_auto_preview(rig.state, rig.deps(), "   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Enter the OBS source name to preview (for example, Game Capture).");

  // The first screenshot drops the connection: one reconnect and the retry succeed.
  auto shot = chest_auto_preview(rig.state, rig.deps(), " GAME capture");
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(*shot, (Value{{"height", 360}, {"imageData", grey_shot(99)}, {"source", "Game Capture"}, {"width", 640}}));
  // The last request is the retry. It asks for the name as OBS spells it, not as typed, at the 640
  // x 360 that the answer reports.
  auto requests = obs::testing::requests_until(*peer, "GetSourceScreenshot");
  EXPECT_EQ(requests.back()["data"],
            (Value{{"imageFormat", "png"}, {"imageHeight", 360}, {"imageWidth", 640}, {"sourceName", "Game Capture"}}));
  // A preview stores its picture in the same record as the watch, even when no watch is running.
  auto stored = chest_auto_frame(rig.state);
  EXPECT_EQ(stored["width"], 640);  // the stored record says the size the picture has
  EXPECT_EQ(stored["height"], 360);
  EXPECT_EQ(stored["source"], "Game Capture");

  auto missing = chest_auto_preview(rig.state, rig.deps(), "Webcam");
  // The error is passed on without the "Automatic watch could not use OBS source" prefix that a
  // refused start puts before the same text.
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message, StartsWith("OBS source 'Webcam' was not found. Likely video sources: "));
  EXPECT_EQ(chest_auto_frame(rig.state), stored);  // a failed preview leaves the frame alone
}

TEST(ChestPreview, reconnect_texts_when_the_session_breaks) {
  // The first lookup drops the connection; the second session is refused, or reaches an OBS without the source.
  auto elsewhere = obs::testing::start_obs_fake({{"inputs", Value::array({{{"name", "Mic"}, {"kind", "pulse"}}})}});
  ASSERT_TRUE(elsewhere);
  struct Case {
    std::string name;
    // Receives the number of the open, counted from 1, and the port of the fake that drops the
    // connection.
    std::function<Result<obs::ObsClient>(int open, std::uint16_t first)> connect;
    // Searched for anywhere in the message, because in the first case a description of the loss
    // comes before it.
    std::string prefix;
  };
  const std::uint16_t second = elsewhere->port();
  const std::vector<Case> cases = {
      {"reconnect fails",
       [](int open, std::uint16_t first) -> Result<obs::ObsClient> {
         if (open == 1) return obs::connect_obs("127.0.0.1", first, "");
         return fail("OBS is not running");
       },
       ". Reconnect failed: OBS is not running"},
      {"retry fails",
       [=](int open, std::uint16_t first) { return obs::connect_obs("127.0.0.1", open == 1 ? first : second, ""); },
       "OBS reconnected, but the retry failed: OBS source 'Game Capture' was not found."},
  };
  for (const auto& c : cases) {
    // A new fake for each case, since its drop applies to the first lookup it receives and would
    // already be used up.
    auto dropping = obs::testing::start_obs_fake({{"inputs", game_capture_inputs()}, {"drop", {{"GetInputList", 1}}}});
    ASSERT_TRUE(dropping);
    const std::uint16_t first = dropping->port();
    WatchRig rig(first);
    int opens = 0;
    auto deps = rig.deps();
    // Everything is captured by reference, which works because the preview finishes before the
    // loop variables go away.
    deps.obs.connect = [&](const model::ObsConfig&) { return c.connect(++opens, first); };
    auto shot = chest_auto_preview(rig.state, deps, "Game Capture");
    ASSERT_FALSE(shot) << c.name;
    EXPECT_THAT(shot.error().message, HasSubstr(c.prefix)) << c.name;
    // Exactly one reconnect per preview: the second failure is returned to the caller, not tried
    // again.
    EXPECT_EQ(opens, 2) << c.name;
    EXPECT_EQ(chest_auto_frame(rig.state), (Value{{"active", false}})) << c.name;
  }
}

}  // namespace
}  // namespace gc::games
