// A profile switch with the live work of the whole running program (app::live_work over the application state):
// the voice engine and the live connections end first, and open overlays reload the new profile's alerts.
#include "alerts/profiles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "alerts/alerts_test_support.hpp"
#include "app/tts_state.hpp"
#include "commands/app_state.hpp"
#include "common/process_state.hpp"
#include "platform/process/child_process.hpp"

namespace gc::alerts {
namespace {

using Install = testing::ProfileInstall;
using testing::read_text;
using testing::write_text;

TEST(Profiles, switch_ends_the_voice_engine_even_when_the_profile_is_refused) {
  Install s;
  app::AppState state(app::AppPaths{s.root.path(), s.root / "app/tts/server.py", s.root / "chat/tiktok_helper.py"},
                      s.root / "voices");
  app::TtsState tts;
  auto engine = process::Child::spawn({.argv = {"sleep", "600"}});
  ASSERT_TRUE(engine);
  const pid_t pid = engine->pid();
  tts.hold(std::move(*engine));
  EXPECT_FALSE(switch_profile(app::live_work(state, &tts), state.data_root, "p-unknown", {}, s.clock));
  EXPECT_FALSE(tts.holds_child());
  EXPECT_FALSE(test::running(pid)) << "the engine outlived the switch";
}

TEST(Profiles, switch_stops_the_live_connections_first_and_waits_for_them) {
  Install s;
  s.live("ann");
  app::AppState state(app::AppPaths{s.root.path(), s.root / "app/tts/server.py", s.root / "chat/tiktok_helper.py"},
                      s.root / "voices");
  ASSERT_TRUE(state.bot_running_flag.try_start());
  auto feed = state.chat_feeds.start("kick");
  bool obs_dropped = false;
  LiveWork live = app::live_work(state, nullptr);
  live.drop_obs = [&] { obs_dropped = true; };
  std::thread bot([&] {
    while (!state.bot_stop_flag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.bot_running_flag.clear();
  });
  std::thread chat([&, feed]() mutable {
    while (!feed.stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    feed.running.clear();
  });
  auto r = switch_profile(live, state.data_root, "p-unknown", {}, s.clock);
  bot.join();
  chat.join();
  EXPECT_EQ(r.error().message, "unknown profile");
  EXPECT_TRUE(state.twitch_stop_flag.load());
  EXPECT_TRUE(state.spotify_stop_flag.load());
  EXPECT_TRUE(obs_dropped);

  ASSERT_TRUE(state.twitch_running_flag.try_start());
  auto stuck = switch_profile(live, state.data_root, "p-unknown", {std::chrono::milliseconds(50)}, s.clock);
  EXPECT_EQ(stuck.error().message, "the live connections did not stop in time — try again");
}


// Open overlays hold the designs they read; after a switch they must read the new profile's.
TEST(Profiles, a_switch_has_open_overlays_reload_the_new_profiles_alerts) {
  Install s;
  s.live("ann");
  auto b = create_profile(s.root.path(), "Bo", std::nullopt, s.clock);
  ASSERT_TRUE(b);
  write_text(s.root / "profiles" / *b / "imported" / "alerts.json", "alerts of bo");
  app::AppState state(app::AppPaths{s.root.path(), s.root / "app/tts/server.py", s.root / "chat/tiktok_helper.py"},
                      s.root / "voices");
  // Reads the file as the reload frame goes out, which is what an overlay told to reload would read.
  struct ReadOnReload final : server::FrameSink {
    const std::filesystem::path file;
    std::string alerts_when_told;
    explicit ReadOnReload(std::filesystem::path f) : file(std::move(f)) {}
    void publish_hub_frame(std::string_view frame) override {
      if (frame == R"({"reload":"alerts","t":"control"})") alerts_when_told = read_text(file);
    }
  } frames(s.root / "imported" / "alerts.json");
  auto r = switch_profile(app::live_work(state, nullptr), state.data_root, *b, {}, s.clock, frames);
  const std::string& alerts_when_told = frames.alerts_when_told;
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(alerts_when_told, "alerts of bo");
}

}  // namespace
}  // namespace gc::alerts
