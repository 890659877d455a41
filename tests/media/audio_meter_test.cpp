// The audio-level meter above the platform layer: the level arithmetic, the throttle of `loud` frames, the
// matching of sessions to the now-playing programs, and the meter loop on the fake devices with a clock that moves
// only when the loop pauses.
#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "media/audio_meter.hpp"
#include "media/nowplaying.hpp"
#include "server/frame_sink.hpp"
#include "common/piece_state.hpp"
#include "media/media_state.hpp"

namespace gc::media {
namespace {

namespace au = platform::audio;
using std::chrono::milliseconds;
using Instant = std::chrono::steady_clock::time_point;

TEST(AudioLevel, rises_at_once_is_capped_and_falls_smoothed) {
  struct Case {
    float previous, peak, level;
  };
  const Case cases[] = {
      {0.0f, 0.5f, 0.8f},    // peak 0.5 shows as 0.8
      {0.0f, 0.7f, 1.0f},    // capped
      {0.3f, 1.0f, 1.0f},
      {1.0f, 0.0f, 0.6f},    // falls: 0.4 of the new, 0.6 of the old
      {0.6f, 0.0f, 0.36f},
      {0.36f, 0.0f, 0.216f},
      {0.8f, 0.25f, 0.4f * 0.4f + 0.6f * 0.8f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(next_audio_level(c.previous, c.peak), c.level) << c.previous << " " << c.peak;
  // Each fall step is single precision: 1.0, then 0.6f, 0.36f, 0.216f... exactly as floats.
  float level = 1.0f;
  std::vector<float> falls;
  for (int i = 0; i < 3; ++i) falls.push_back(level = next_audio_level(level, 0.0f));
  EXPECT_EQ(falls, (std::vector<float>{0.6f, 0.6f * 0.6f, 0.6f * (0.6f * 0.6f)}));
}

TEST(AudioLevel, frames_write_the_single_precision_level_in_its_own_shortest_form) {
  EXPECT_EQ(loud_frame(0.6f), R"({"t":"loud","v":0.6})");
  EXPECT_EQ(loud_frame(0.0f), R"({"t":"loud","v":0.0})");
  EXPECT_EQ(loud_frame(1.0f), R"({"t":"loud","v":1.0})");
  EXPECT_EQ(loud_frame(std::numeric_limits<float>::quiet_NaN()), R"({"t":"loud","v":null})");
}

// A monotonic clock that reads `now`; its sleeps are the test's `tick`.
struct TestClock final : Clock {
  Instant now{};
  std::function<void(milliseconds)> tick;
  [[nodiscard]] std::int64_t unix_ms() const override { return 0; }
  [[nodiscard]] Instant steady_now() const override { return now; }
  void sleep_for(milliseconds d) const override { tick(d); }
};

class Publisher : public ::testing::Test {
 protected:
  void at(int ms, float level) {
    clock.now = Instant{} + milliseconds(ms);
    publisher.publish_audio_level(level);
  }
  TestClock clock;
  server::CollectingFrameSink sink;
  AudioLevelPublisher publisher{sink, clock};
};

TEST_F(Publisher, sends_on_a_step_of_0_015_or_after_250_ms) {
  at(0, 0.49f);   // from the start value 0: a big step
  at(10, 0.50f);  // 0.01: nothing
  at(20, 0.51f);  // 0.02 from 0.49: sent
  at(30, 0.5f);
  at(40, 0.515f);  // 0.015 as a difference of floats falls just short
  at(269, 0.51f);  // unchanged, but not yet 250 ms
  at(270, 0.51f);  // 250 ms since the last one sent
  at(280, 0.51f);
  EXPECT_EQ(sink.frames(), (std::vector<std::string>{loud_frame(0.49f), loud_frame(0.51f), loud_frame(0.51f)}));
}

TEST(FindAudioMeters, matches_the_lower_cased_program_name_against_the_targets) {
  auto devices = std::make_shared<au::FakeAudioDevices>();
  devices->with([](au::FakeAudioDevices::State& s) {
    s.sessions = {
        {1, 100, R"(C:\Program Files\Spotify\Spotify.exe)"},
        {2, 200, "/usr/lib/chromium/chromium"},
        {3, 0, "/usr/bin/spotify"},              // no process: never metered
        {4, 300, ""},                            // a name that cannot be read: never metered
        {5, 400, "/opt/Spotify Beta/spotify"},   // refused below
        {6, 500, "/usr/bin/firefox-esr"},
        {7, 600, "/snap/bin/SPOTIFY"},
    };
    s.meter_refused = {5};
    s.peaks = {{1, 0.1f}, {2, 0.2f}, {6, 0.6f}, {7, 0.7f}};
  });
  auto manager = devices->open_default_output();
  ASSERT_TRUE(manager);
  struct Case {
    std::vector<std::string> targets;
    std::vector<float> peaks;  // of the meters answered, in session order
  };
  const Case cases[] = {
      {{"spotify"}, {0.1f, 0.7f}},
      {{"chrome", "firefox"}, {0.6f}},
      {{"chrom"}, {0.2f}},
      {{"Spotify"}, {}},  // targets are compared as they are, against the lower-cased name
      {{""}, {0.1f, 0.2f, 0.6f, 0.7f}},
      {{"tidal"}, {}},
  };
  for (const Case& c : cases) {
    auto meters = find_audio_meters(**manager, c.targets);
    ASSERT_TRUE(meters);
    std::vector<float> peaks;
    for (auto& m : *meters) peaks.push_back(m->peak().value_or(-1));
    EXPECT_EQ(peaks, c.peaks) << c.targets.front();
  }
  const int enumerations = devices->with([](auto& s) { return s.enumerations; });
  ASSERT_TRUE(find_audio_meters(**manager, {}));
  EXPECT_EQ(devices->with([](auto& s) { return s.enumerations; }), enumerations);  // nothing asked

  devices->with([](auto& s) { s.sessions_error = "the session list is gone"; });
  EXPECT_EQ(find_audio_meters(**manager, {"spotify"}).error().message, "the session list is gone");
}

// What now-playing asks to meter finds the programs that play it, by their Linux program files too.
TEST(FindAudioMeters, the_sources_targets_find_their_players_programs) {
  struct Case {
    const char* source;
    const char* image;
    bool metered;
  };
  const Case cases[] = {
      {"spotify", "/usr/share/spotify/spotify", true},
      {"spotify", "/snap/spotify/current/usr/share/spotify/spotify", true},
      {"web", "/usr/lib/chromium/chromium", true},
      {"web", "/opt/google/chrome/chrome", true},
      {"web", "/usr/lib/firefox-esr/firefox-esr", true},
      {"web", "/opt/brave.com/brave/brave", true},
      {"web", "/opt/vivaldi/vivaldi-bin", true},
      {"web", "/usr/bin/spotify", false},
      {"spotify", "/usr/lib/chromium/chromium", false},
      {"generic", "/usr/bin/mpv", false},
  };
  for (const Case& c : cases) {
    auto devices = std::make_shared<au::FakeAudioDevices>();
    devices->with([&](au::FakeAudioDevices::State& s) { s.sessions = {{1, 100, c.image}}; });
    auto manager = devices->open_default_output();
    ASSERT_TRUE(manager);
    auto meters = find_audio_meters(**manager, audio_meter_targets_for(c.source, true));
    ASSERT_TRUE(meters);
    EXPECT_EQ(meters->size(), c.metered ? 1u : 0u) << c.source << " " << c.image;
  }
}

// The loop on the fake devices: time moves by each pause and sleep of the loop; `run_for` ends the run.
class MeterLoop : public ::testing::Test {
 protected:
  MeterLoop() {
    devices->with([](au::FakeAudioDevices::State& s) { s.sessions = {{1, 100, "/usr/bin/spotify"}}; });
    devices->on_pause([this](milliseconds d) { tick(d); });
    context.devices = devices.get();
    clock.tick = [this](milliseconds d) { tick(d); };
    context.clock = &clock;
    context.report = [this](const std::string& reason) { reports.push_back(reason); };
  }
  void tick(milliseconds d) {
    clock.now += d;
    if (on_tick) on_tick(elapsed());
    if (elapsed() >= run_for.count()) stop.store(true);
  }
  int elapsed() const {
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(clock.now - Instant{}).count());
  }
  void run(int ms) {
    run_for = milliseconds(ms);
    AudioLevelPublisher publisher(sink, clock);
    run_audio_session_monitor(stop, targets, publisher, context);
  }
  void set_peak(float p) {
    devices->with([p](au::FakeAudioDevices::State& s) { s.peaks[1] = p; });
  }
  int enumerations() { return devices->with([](auto& s) { return s.enumerations; }); }

  std::shared_ptr<au::FakeAudioDevices> devices = std::make_shared<au::FakeAudioDevices>();
  MeterTargetList targets = std::make_shared<app::Locked<std::vector<std::string>>>(std::vector<std::string>{"spotify"});
  TestClock clock;
  milliseconds run_for{0};
  std::function<void(int)> on_tick;
  app::Flag stop;
  server::CollectingFrameSink sink;
  MeterContext context;
  std::vector<std::string> reports;
};

TEST_F(MeterLoop, a_matching_session_rises_at_once_and_falls_about_every_33_ms) {
  set_peak(0.5f);
  int step = 0, turns = 0;
  on_tick = [&](int ms) {
    ++turns;
    if (ms >= 200 && step == 0) set_peak(1.0f), step = 1;
    if (ms >= 400 && step == 1) set_peak(0.0f), step = 2;
  };
  run(520);
  // A pause lasts until the next level is due (the connection's callbacks are served in it): no turns between.
  EXPECT_LE(turns, 520 / 33 + 3);
  const auto frames = sink.frames();
  ASSERT_GE(frames.size(), 5u);
  EXPECT_EQ(frames[0], loud_frame(0.8f));
  EXPECT_EQ(frames[1], loud_frame(1.0f));
  EXPECT_EQ(std::vector<std::string>(frames.begin() + 2, frames.begin() + 5),
            (std::vector<std::string>{loud_frame(0.6f), loud_frame(0.6f * 0.6f), loud_frame(0.6f * 0.6f * 0.6f)}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(MeterLoop, sessions_are_enumerated_again_each_second_and_at_once_when_the_targets_change) {
  bool changed = false;
  on_tick = [&](int ms) {
    if (ms >= 2400 && !changed) targets->set({"chrome"}), changed = true;
  };
  run(2480);
  // At the start, after one and after two seconds, and on the turn after the change.
  EXPECT_EQ(enumerations(), 4);
  // Nothing to meter: the device is not even opened, one 0 goes out and the meter rests.
  devices->with([](auto& s) { s.enumerations = 0, s.opens = 0; });
  targets->set({});
  sink.clear();
  stop.store(false);
  clock.now = Instant{};
  run(1100);
  EXPECT_EQ(enumerations(), 0);
  EXPECT_EQ(devices->with([](auto& s) { return s.opens; }), 0);
  EXPECT_EQ(sink.frames(), std::vector<std::string>{loud_frame(0.0f)});
}

// At rest the meter tells the overlays 0 once and sleeps: without targets until they change (the rest seam, here
// a long sleep on the test's clock), with a connection a second at a time between enumerations.
TEST_F(MeterLoop, with_nothing_to_meter_it_says_0_once_rests_and_still_sees_new_targets) {
  struct Case {
    const char* name;
    std::vector<std::string> idle_targets;  // none: nothing opened; a missing program: opened, no session matches
    int longest_rest_ms;
  };
  for (const auto& c : std::vector<Case>{{"no targets", {}, static_cast<int>(kRestWait.count())},
                                         {"no matching program", {"obs"}, 1000}}) {
    SCOPED_TRACE(c.name);
    targets->set(c.idle_targets);
    set_peak(0.5f);
    sink.clear();
    stop.store(false);
    clock.now = Instant{};
    int turns = 0;
    std::vector<int> rests;
    int last = 0;
    on_tick = [&](int ms) {
      if (targets->copy() == c.idle_targets) ++turns;
      if (ms - last >= 1000) rests.push_back(ms - last);
      last = ms;
      if (ms >= 2000 && targets->copy() == c.idle_targets) targets->set({"spotify"});
    };
    run(c.longest_rest_ms + 2400);
    const auto frames = sink.frames();
    const auto first_loud = std::find(frames.begin(), frames.end(), loud_frame(0.8f));
    ASSERT_NE(first_loud, frames.end()) << "the new target was never metered";
    EXPECT_EQ(std::vector<std::string>(frames.begin(), first_loud), std::vector<std::string>{loud_frame(0.0f)});
    ASSERT_FALSE(rests.empty());
    EXPECT_EQ(*std::max_element(rests.begin(), rests.end()), c.longest_rest_ms);
    // Turns of 125 ms until the first 0 went out (a quarter second), then only rests until the targets changed.
    EXPECT_LE(turns, 250 / 125 + 1 + 2000 / c.longest_rest_ms + 1);
  }
}

TEST_F(MeterLoop, a_failure_publishes_0_and_tries_again_about_each_second) {
  set_peak(0.5f);
  bool broken = false;
  on_tick = [&](int ms) {
    if (ms >= 104 && !std::exchange(broken, true)) devices->with([](auto& s) { s.open_error = "could not connect to PulseAudio: Connection refused", s.sessions_error = "gone"; });
  };
  run(3200);
  // The session list fails at the next enumeration (one second in), then every attempt fails to connect; each
  // failure sends the level 0 (the first one a drop from 0.8, the others a quarter second or more after the last).
  const auto frames = sink.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front(), loud_frame(0.8f));
  const auto first_zero = std::find(frames.begin(), frames.end(), loud_frame(0.0f));
  EXPECT_EQ(std::vector<std::string>(first_zero, frames.end()), std::vector<std::string>(3, loud_frame(0.0f)));
  EXPECT_EQ(reports, (std::vector<std::string>{"gone", "could not connect to PulseAudio: Connection refused",
                                               "could not connect to PulseAudio: Connection refused"}));
  EXPECT_EQ(devices->with([](auto& s) { return s.opens; }), 3);
  EXPECT_EQ(devices->with([](auto& s) { return s.managers_alive + s.meters_alive; }), 0);  // all released
}

TEST_F(MeterLoop, a_connection_lost_in_a_pause_drops_the_level_and_connects_again) {
  set_peak(0.5f);
  bool lost = false;
  on_tick = [&](int ms) {
    if (ms >= 200 && !std::exchange(lost, true)) devices->with([](auto& s) { s.pause_error = "the connection to PulseAudio was lost: Connection terminated"; });
  };
  run(1500);
  const auto frames = sink.frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0], loud_frame(0.8f));
  const auto drop = std::find(frames.begin(), frames.end(), loud_frame(0.0f));
  ASSERT_NE(drop, frames.end());
  EXPECT_NE(std::find(drop, frames.end(), loud_frame(0.8f)), frames.end());  // the new connection meters again
  EXPECT_EQ(reports, std::vector<std::string>{"the connection to PulseAudio was lost: Connection terminated"});
  EXPECT_EQ(devices->with([](auto& s) { return s.opens; }), 2);
}

TEST(StartAudioMeter, a_second_start_while_running_starts_nothing) {
  test::TempDir root("gc-audio-meter");
  gc::testing::PieceState<MediaState> state(app::AppPaths{root.path(), root.path() / "tts.py", root.path() / "helper.py"}, root.path());
  auto devices = std::make_shared<au::FakeAudioDevices>();
  server::CollectingFrameSink sink;
  state.audio_meter_targets->set({"spotify"});
  ASSERT_TRUE(state.audio_meter_running_flag.try_start());
  state.audio_meter_stop_flag.store(true);
  start_audio_meter(state, devices, sink);
  EXPECT_TRUE(state.audio_meter_stop_flag.load());
  state.audio_meter_running_flag.clear();

  start_audio_meter(state, devices, sink);
  EXPECT_TRUE(state.audio_meter_running_flag.is_running());
  EXPECT_FALSE(state.audio_meter_stop_flag.load());
  for (int i = 0; i < 4000 && devices->with([](auto& s) { return s.opens; }) == 0; ++i)
    std::this_thread::sleep_for(milliseconds(1));
  state.audio_meter_stop_flag.store(true);
  for (int i = 0; i < 4000 && state.audio_meter_running_flag.is_running(); ++i)
    std::this_thread::sleep_for(milliseconds(1));
  EXPECT_FALSE(state.audio_meter_running_flag.is_running());
  EXPECT_EQ(devices->with([](auto& s) { return s.opens; }), 1);
}

}  // namespace
}  // namespace gc::media
