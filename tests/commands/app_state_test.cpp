/*
 * Checks the state shared by the app's commands and worker threads: its starting values, the flags
 * that start and stop jobs, the registry of feeds and the signal that wakes the hotkey worker.
 * Copies of a flag share one value, so a worker can keep its own copy and still see a stop or
 * clear its running mark. A feed's pair of flags is replaced on restart, which keeps an old
 * thread's late clear away from the new feed. The racing tests use real threads.
 */
#include "commands/app_state.hpp"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace gc::app {
namespace {

AppState make_state() {
  return AppState(AppPaths{"/data", "/data/app/tts/server.py", "/data/chat/tiktok_helper.py"}, "/data/voices");
}

TEST(AppState, starts_with_its_paths_every_flag_false_and_every_list_empty) {
  AppState s = make_state();
  EXPECT_EQ(s.data_root, "/data");
  EXPECT_EQ(s.tts_server_script, "/data/app/tts/server.py");
  EXPECT_EQ(s.tiktok_helper_script, "/data/chat/tiktok_helper.py");
  EXPECT_EQ(s.voices_dir, "/data/voices");
  for (const Flag* f : {&s.twitch_stop_flag, &s.chest_watch_stop_flag, &s.alerts_muted_flag, &s.panic_mode_flag,
                        &s.bot_stop_flag, &s.spotify_stop_flag, &s.smtc_stop_flag, &s.input_stop_flag,
                        &s.audio_meter_stop_flag, &s.valorant_stop_flag, &s.valorant_refresh_flag})
    EXPECT_FALSE(f->load());
  // Running flags are a type of their own, read through is_running(), so they need a second loop.
  for (const RunningFlag* f :
       {&s.twitch_running_flag, &s.chest_watch_running_flag, &s.bot_running_flag, &s.spotify_running_flag,
        &s.smtc_running_flag, &s.input_running_flag, &s.audio_meter_running_flag, &s.valorant_running_flag})
    EXPECT_FALSE(f->is_running());
  EXPECT_FALSE(s.chat_feeds.find("twitch"));
  EXPECT_FALSE(s.donation_feeds.find("streamlabs"));
  EXPECT_FALSE(s.chest_watch_frame.copy());
  EXPECT_TRUE(s.audio_meter_targets->copy().empty());
  EXPECT_TRUE(s.power_tts_cooldowns.copy().empty());
  EXPECT_FALSE(s.hotkey_rebuild_signal->rebuild_pending);
  EXPECT_FALSE(s.hotkey_rebuild_signal->stop);
  EXPECT_EQ(s.capture_session.copy(), model::CaptureSession{});
  EXPECT_EQ(s.capture_session.copy().state, model::CaptureState::idle);
  EXPECT_TRUE(s.rule_list.copy().empty());
}

TEST(AppState, chest_watch_status_starts_as_the_off_object_with_the_regions_own_digits) {
  AppState s = make_state();
  EXPECT_EQ(json::write_json_compact(s.chest_watch_status.copy()),
            R"({"active":false,"detections":0,"error":null,"lastEventAt":null,"message":"Automatic watch is off.",)"
            R"("mode":"assisted","region":{"h":0.48,"w":0.4,"x":0.34,"y":0.24},"score":0.0,"source":""})");
}

TEST(RunningFlag, of_many_racing_starters_exactly_one_wins) {
  for (int round = 0; round < 50; ++round) {
    RunningFlag flag;
    constexpr int kStarters = 8;
    // The latch holds the eight threads until all have arrived, so their try_start calls fall
    // close together. The rounds repeat this because a single race may not overlap.
    std::latch go(kStarters);
    std::atomic<int> winners{0};
    std::vector<std::thread> starters;
    for (int i = 0; i < kStarters; ++i)
      starters.emplace_back([&] {
        go.arrive_and_wait();
        if (flag.try_start()) ++winners;
      });
    for (auto& t : starters) t.join();
    ASSERT_EQ(winners.load(), 1) << "round " << round;
    EXPECT_TRUE(flag.is_running());
  }
}

TEST(RunningFlag, a_second_start_is_refused_until_the_job_clears_it_and_copies_share_it) {
  RunningFlag flag;
  RunningFlag worker_copy = flag;
  EXPECT_TRUE(flag.try_start());
  EXPECT_FALSE(flag.try_start());
  EXPECT_TRUE(worker_copy.is_running());
  // The clear goes through the copy, yet it frees the original for another start.
  worker_copy.clear();  // the job's thread ends
  EXPECT_FALSE(flag.is_running());
  EXPECT_TRUE(flag.try_start());
}

TEST(Flag, copies_share_one_value_and_toggle_is_one_atomic_step) {
  Flag panic;
  Flag held_by_worker = panic;
  EXPECT_TRUE(held_by_worker.same_as(panic));
  EXPECT_TRUE(panic.toggle());
  EXPECT_TRUE(held_by_worker.load());
  EXPECT_FALSE(held_by_worker.toggle());
  EXPECT_FALSE(panic.load());

  // An even number of toggles from racing threads leaves the flag as it was: none is lost.
  std::vector<std::thread> togglers;
  // Four threads with 10,001 toggles each make 40,004, an even number. One lost toggle would leave
  // the flag true.
  for (int i = 0; i < 4; ++i)
    togglers.emplace_back([&] {
      for (int n = 0; n < 10001; ++n) panic.toggle();
    });
  for (auto& t : togglers) t.join();
  EXPECT_FALSE(panic.load());
}

// Follows one feed name through start, restart and stop, then checks that stop_all reaches a feed
// under another name.
TEST(FeedRegistry, starting_a_feed_replaces_its_pair_and_stops_the_one_it_replaces) {
  FeedRegistry feeds;
  EXPECT_FALSE(feeds.running("kick"));
  EXPECT_FALSE(feeds.stop("kick"));

  FeedFlags first = feeds.start("kick");
  EXPECT_FALSE(first.stop.load());
  EXPECT_TRUE(first.running.is_running());
  EXPECT_TRUE(feeds.running("kick"));

  FeedFlags second = feeds.start("kick");
  EXPECT_TRUE(first.stop.load());  // the old feed is told to end
  EXPECT_FALSE(second.stop.load());
  EXPECT_TRUE(second.running.is_running());
  // The restart must create a new running flag. If both feeds shared one, the old thread's clear
  // below would mark the new feed as ended.
  EXPECT_FALSE(second.running.same_as(first.running));
  ASSERT_TRUE(feeds.find("kick"));
  EXPECT_TRUE(feeds.find("kick")->running.same_as(second.running));

  // The old feed's thread ends and clears its own flag: the new feed still counts as running.
  first.running.clear();
  EXPECT_TRUE(feeds.running("kick"));

  // A stopped feed keeps its entry; its thread clears the running flag.
  EXPECT_TRUE(feeds.stop("kick"));
  EXPECT_TRUE(second.stop.load());
  second.running.clear();
  EXPECT_FALSE(feeds.running("kick"));
  EXPECT_TRUE(feeds.find("kick"));

  FeedFlags yt = feeds.start("youtube");
  feeds.stop_all();
  EXPECT_TRUE(yt.stop.load());
}

TEST(HotkeyRebuildSignal, a_rebuild_request_wakes_the_waiting_worker) {
  AppState s = make_state();
  auto signal = s.hotkey_rebuild_signal;
  bool woke_for_rebuild = false;
  std::thread worker([signal, &woke_for_rebuild] {
    std::unique_lock lock(signal->mutex);
    // The predicate is tested before sleeping, so a request made before the worker gets the lock
    // is not missed, and a spurious wake-up does not end the wait.
    signal->wake.wait(lock, [&] { return signal->rebuild_pending || signal->stop; });
    woke_for_rebuild = signal->rebuild_pending;
  });
  signal->request_rebuild();
  // The join makes the worker's plain bool safe to read afterwards.
  worker.join();
  EXPECT_TRUE(woke_for_rebuild);
}

}  // namespace
}  // namespace gc::app
