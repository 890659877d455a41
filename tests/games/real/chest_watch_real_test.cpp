// The chest watch against a real OBS Studio: a colour source is the "game", the test changes its colour over OBS
// WebSocket the way a chest opening changes the picture. The preview answers a 640 x 360 PNG of it, the watch counts
// the change once with its events in order, and a stop ends the thread at its next check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/dashboard_events.hpp"
#include "base/clock.hpp"
#include "common/piece_state.hpp"
#include "common/temp_dir.hpp"
#include "games/chest_capture.hpp"
#include "games/chest_image.hpp"
#include "games/chest_watch.hpp"
#include "games/games_state.hpp"
#include "obs/obs_client.hpp"
#include "obs/obs_test_support.hpp"
#include "peers/real_obs.hpp"

namespace gc::games {
namespace {

using json::Value;
using namespace std::chrono_literals;

constexpr const char* kSource = "GC Chest Colour";
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

Result<obs::ObsClient> patient_connect(std::uint16_t port) {
  return obs::connect_obs("127.0.0.1", port, "", {.read_timeout = 60s});
}

// Waits (bounded) until `done` holds for the events recorded so far.
template <class Done>
bool eventually(const app::RecordingDashboardSink& events, Done done, std::chrono::seconds limit = 90s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done(events.events())) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::size_t count_named(const std::vector<app::RecordingDashboardSink::Event>& events, std::string_view name) {
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.name == name; }));
}

// The system's clocks, counting the sleeps that begin once `stop` is raised.
struct WatchedClock final : Clock {
  explicit WatchedClock(const app::Flag& stop) : stop(stop) {}
  [[nodiscard]] std::int64_t unix_ms() const override { return system_clock().unix_ms(); }
  void sleep_for(std::chrono::milliseconds d) const override {
    if (stop.load()) ++sleeps_after_stop;
    std::this_thread::sleep_for(d);
  }
  const app::Flag& stop;
  mutable std::atomic<int> sleeps_after_stop = 0;
};

TEST(ChestWatchRealObs, preview_then_a_colour_change_is_counted_once_and_stop_ends_the_thread) {
  if (!peers::in_private_network() || !peers::obs_program())
    GTEST_SKIP() << "real OBS needs a private network namespace and obs-studio";
  auto obs_process = peers::RealObs::start({});
  ASSERT_TRUE(obs_process) << obs_process.error().message;
  const std::uint16_t port = (*obs_process)->port();

  auto setup = patient_connect(port);
  ASSERT_TRUE(setup) << setup.error().message;
  auto made = obs::obs_request(*setup, "CreateInput",
                               {{"sceneName", "Scene"},
                                {"inputName", kSource},
                                {"inputKind", "color_source_v3"},
                                {"inputSettings", {{"width", 320}, {"height", 180}, {"color", kBlack}}},
                                {"sceneItemEnabled", true}});
  ASSERT_TRUE(made) << made.error().message << "\n" << (*obs_process)->log_tail();

  test::TempDir root{"gc-chest-real"};
  gc::testing::PieceState<GamesState> state{
      app::AppPaths{root.path(), root.path() / "tts/server.py", root.path() / "chat/tiktok.py"},
      root.path() / "voices"};
  obs::testing::MemoryObs memory;
  memory.point_at(port);
  ChestDeps deps{memory.shared()};
  deps.obs.connect = [port](const model::ObsConfig&) { return patient_connect(port); };
  // Real waits, watched: a sleep that begins after the stop was raised would be a step too many.
  WatchedClock clock{state.chest_watch_stop_flag};
  deps.pacing.clock = &clock;

  // The preview: the resolved name (matched without case and punctuation) and a 640 x 360 PNG of the colour.
  auto preview = chest_auto_preview(state, deps, "gc chest colour!");
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ((*preview)["source"], kSource);
  EXPECT_EQ((*preview)["width"], 640);
  EXPECT_EQ((*preview)["height"], 360);
  const std::string image = (*preview)["imageData"].get<std::string>();
  ASSERT_EQ(image.rfind("data:image/png;base64,", 0), 0u);
  auto decoded = decode_png_luma(decode_base64_strict(image.substr(image.find(',') + 1)).value());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 640u);
  EXPECT_EQ(decoded->height, 360u);
  EXPECT_EQ(decoded->pixels[360 / 2 * 640 + 320], 0);
  EXPECT_EQ(chest_auto_frame(state)["source"], kSource);

  app::RecordingDashboardSink events;
  std::thread watch;
  auto started = chest_auto_start(state, deps, kSource, {0.34f, 0.24f, 0.40f, 0.48f}, 0.5f, &watch);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ((*started)["sourceLabel"], kSource);

  // A few black frames first, so the detector has its previous frame and has seen nothing move.
  auto frames = [](const auto& all) {
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& e) {
      return e.name == "chest-auto-status" && e.payload_json.find("\"error\":null") != std::string::npos &&
             e.payload_json.find("\"active\":true") != std::string::npos;
    }));
  };
  ASSERT_TRUE(eventually(events, [&](const auto& all) { return frames(all) >= 4; }))
      << events.payloads("chest-auto-status").back().dump();
  EXPECT_EQ(count_named(events.events(), "chest-counter"), 0u);

  auto changed = obs::obs_request(*setup, "SetInputSettings",
                                  {{"inputName", kSource}, {"inputSettings", {{"color", kWhite}}}});
  ASSERT_TRUE(changed) << changed.error().message;
  ASSERT_TRUE(eventually(events, [](const auto& all) { return count_named(all, "chest-auto-event") >= 1; }))
      << events.payloads("chest-auto-status").back().dump();
  // Several more settled white frames: still one count.
  const std::size_t seen = frames(events.events());
  ASSERT_TRUE(eventually(events, [&](const auto& all) { return frames(all) >= seen + 4; }));

  auto stopped = chest_auto_stop(state);
  EXPECT_EQ(stopped["message"], "Stopping automatic watch...");
  watch.join();
  EXPECT_EQ(clock.sleeps_after_stop.load(), 0);
  EXPECT_FALSE(state.chest_watch_running_flag.is_running());

  const auto all = events.events();
  EXPECT_EQ(count_named(all, "chest-counter"), 1u);
  EXPECT_EQ(count_named(all, "chest-auto-event"), 1u);
  // The count's events in order: its status (detections 1, the settled message), the tally, the cue.
  std::size_t counted = 0;
  while (counted < all.size() &&
         !(all[counted].name == "chest-auto-status" && all[counted].payload_json.find("counted +1") != std::string::npos))
    ++counted;
  ASSERT_LT(counted + 2, all.size());
  EXPECT_EQ(all[counted + 1].name, "chest-counter");
  EXPECT_EQ(all[counted + 2].name, "chest-auto-event");
  auto status = json::json_from_text(all[counted].payload_json).value();
  EXPECT_EQ(status["detections"], 1);
  EXPECT_TRUE(status["lastEventAt"].is_number_integer());
  auto tally = json::json_from_text(all[counted + 1].payload_json).value();
  EXPECT_EQ(tally["stream"], 1);
  EXPECT_EQ(tally["alltime"], 1);
  auto last = events.payloads("chest-auto-status").back();
  EXPECT_EQ(last["active"], false);
  EXPECT_EQ(last["message"], "Automatic watch is off.");
  EXPECT_EQ(last["detections"], 1);
  // The live picture the dashboard polls is the watch's latest screenshot, white by now.
  auto frame = chest_auto_frame(state);
  EXPECT_EQ(frame["active"], false);
  EXPECT_EQ(frame["width"], 480);
  auto luma = decode_chest_frame(frame["imageData"].get<std::string>(), {0.34f, 0.24f, 0.40f, 0.48f});
  ASSERT_TRUE(luma) << luma.error().message;
  EXPECT_EQ((*luma)[0], 255);
}

}  // namespace
}  // namespace gc::games
