// The OBS commands from the dispatcher table, the way the dashboard calls them, against a real OBS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/dashboard_events.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "commands/fake_host.hpp"
#include "common/temp_dir.hpp"
#include "obs/overlay_sources.hpp"
#include "obs/real/real_obs_fixture.hpp"

namespace gc::obs::real {
namespace {

using commands::Answer;
using commands::Dispatcher;
using commands::testing::call_and_wait;
using commands::testing::FakeHost;
using json::Value;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A data root whose obs.json points at `port` (the password as an earlier release stored it, in the clear).
void write_obs_json(const std::filesystem::path& root, std::uint16_t port, const std::string& password = "") {
  std::filesystem::create_directories(root / "imported");
  // Goes through the JSON writer, so a password with quotes or backslashes still gives a valid
  // file.
  std::ofstream(root / "imported" / "obs.json")
      << json::write_json_compact({{"host", "127.0.0.1"}, {"port", port}, {"password", password}});
}

// Uses EXPECT because a fatal assertion can't be used in a function that returns a value. Text
// that doesn't parse gives null, so the caller's own checks fail next.
Value answer_value(const Answer& a) {
  EXPECT_TRUE(a.ok) << a.json;
  auto v = json::json_from_text(a.json);
  return v ? *v : Value(nullptr);
}

// Host and dispatcher are pointers because they can be built only in SetUp, once obs.json has been
// written. The dispatcher is declared after the host it refers to, so it is destroyed first.
struct DispatcherOnRealObs : ::testing::Test {
  test::TempDir root{"gc-obs-dispatch"};
  std::unique_ptr<FakeHost> host;
  std::unique_ptr<Dispatcher> dispatcher;
  app::RecordingDashboardSink dashboard;

  void SetUp() override {
    // Stands before the first use of open_obs(), which the lines below need for the port.
    GC_REQUIRE_REAL_OBS();
    write_obs_json(root.path(), open_obs().port());
    host = std::make_unique<FakeHost>(root.path());
    dispatcher = std::make_unique<Dispatcher>(commands::build_command_table(), *host);
  }
  Answer call(const std::string& name, Value args = Value::object()) {
    return call_and_wait(*dispatcher, name, std::move(args));
  }
};

TEST_F(DispatcherOnRealObs, scenes_sources_mute_and_health) {
  // A second connection beside the one the commands use. It prepares the scene and later reads OBS
  // back without going through the code under test.
  auto direct = connect_open();
  ASSERT_TRUE(direct) << direct.error().message;
  ASSERT_TRUE(obs_request(*direct, "CreateScene", {{"sceneName", "GC Dispatch"}}));
  ASSERT_TRUE(obs_request(*direct, "CreateInput", {{"sceneName", "GC Dispatch"},
                                                   {"inputName", "GC Dispatch Media"},
                                                   {"inputKind", "ffmpeg_source"},
                                                   {"inputSettings", Value::object()},
                                                   {"sceneItemEnabled", true}}));

  EXPECT_EQ(call("obs_status").json, "true");
  // Makes the new scene current first, so the `current` value checked next is known whatever OBS
  // showed before.
  ASSERT_EQ(call("obs_set_scene", {{"name", "GC Dispatch"}}).json, "null");
  Value scenes = answer_value(call("obs_scenes"));
  EXPECT_EQ(scenes["current"], "GC Dispatch");
  EXPECT_THAT(scenes["scenes"].get<std::vector<std::string>>(), ::testing::Contains("GC Dispatch"));
  EXPECT_EQ(call("obs_scene_sources", {{"scene", "GC Dispatch"}}).json, R"(["GC Dispatch Media"])");

  ASSERT_EQ(call("obs_mute_input", {{"input", "GC Dispatch Media"}, {"muted", true}}).json, "null");
  // Asks over the direct connection, which proves that the mute reached OBS and not just that the
  // command said so.
  auto muted = obs_request(*direct, "GetInputMute", {{"inputName", "GC Dispatch Media"}});
  ASSERT_TRUE(muted);
  EXPECT_EQ((*muted)["inputMuted"], true);

  Value audio = answer_value(call("obs_audio_health"));
  // Stays null when the input isn't listed, and the check on `muted` then fails.
  Value media;
  for (const auto& entry : audio["inputs"])
    if (entry["name"] == "GC Dispatch Media") media = entry;
  EXPECT_EQ(media["muted"], true);
  EXPECT_GE(audio["unreadableInputs"].get<int>(), 1);  // the backdrop has no audio to read
  // This OBS has no browser plug-in: the health check and the add say so, and where an OBS that has it comes from.
  const std::string no_browser = "\"" + std::string(kNoBrowserSourceText) + "\"";
  Answer browsers = call("obs_browser_source_health");
  EXPECT_FALSE(browsers.ok);
  EXPECT_EQ(browsers.json, no_browser);

  Answer add = call("obs_add_source", {{"name", "GC Alerts"}, {"url", "http://localhost:4747/overlay/alerts.html"}});
  EXPECT_FALSE(add.ok);
  EXPECT_EQ(add.json, no_browser);

  Value stream = answer_value(call("obs_stream_status"));
  EXPECT_EQ(stream["outputActive"], false);

  ASSERT_EQ(call("obs_disconnect").json, "null");
  // After an explicit disconnect this command reports the closed connection and does not open a
  // new one by itself.
  Answer closed = call("obs_scene_sources", {{"scene", "GC Dispatch"}});
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.json, R"("OBS is not connected")");

  // Connects again. `launched` is false because OBS was running all along and only the connection
  // had been closed.
  Value report = answer_value(call("obs_ensure_running"));
  EXPECT_EQ(report["connected"], true);
  EXPECT_EQ(report["launched"], false);
  EXPECT_EQ(report["error"], nullptr);
  EXPECT_EQ(call("obs_scene_sources", {{"scene", "GC Dispatch"}}).json, R"(["GC Dispatch Media"])");
}

TEST_F(DispatcherOnRealObs, replay_buffer_and_a_saved_clip_on_disk) {
  // A failed ASSERT leaves the test early, so stopping the buffer is left to a destructor. It
  // opens its own connection and ignores the result, since the buffer is normally off by then.
  struct StopBufferAtEnd {
    ~StopBufferAtEnd() {
      if (auto c = connect_open()) (void)obs_request(*c, "StopReplayBuffer", Value::object());
    }
  } stop_at_end;
  Value before = answer_value(call("obs_replay_status"));
  // The buffer may already be on, so it is started only when it is off.
  if (!before["outputActive"].get<bool>()) {
    ASSERT_EQ(call("obs_start_replay").json, "null");
  }
  // A "null" answer means the start was accepted, not that the buffer runs yet. Saving before it
  // is active would be refused, as the end of this test shows.
  ASSERT_TRUE(eventually_active([&]() -> Result<Value> { return answer_value(call("obs_replay_status")); }, true))
      << open_obs().log_tail();
  Answer saved = call("obs_save_replay");
  // On a loaded machine OBS may write the clip after the 12 seconds: the streamer's retry button is the way on.
  for (int retry = 0; retry < 4 && !saved.ok; ++retry) {
    // Only the time-out may lead to another try; a different failure is reported here. With four
    // retries there are at most five attempts, about a minute of waiting.
    EXPECT_THAT(saved.json, HasSubstr("did not confirm a new clip file within 12 seconds"));
    saved = call("obs_retry_capture");
  }
  ASSERT_TRUE(saved.ok) << saved.json << "\n" << open_obs().log_tail();
  std::string path = answer_value(saved).get<std::string>();
  // The answer is a path, and the clip must really be on disk under it.
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  Value record = answer_value(call("obs_capture_status"));
  EXPECT_EQ(record["state"], "saved");
  // Holds whether the clip came from the first save or from a retry: the retry keeps the trigger
  // of the save it repeats.
  EXPECT_EQ(record["trigger"], "manual");
  std::vector<std::string> states;
  for (const auto& payload : dashboard.payloads("capture")) states.push_back(payload["state"].get<std::string>());
  // Retries add states in between, so only the first, the last and a minimum of two are fixed.
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states.front(), "requested");
  EXPECT_EQ(states.back(), "saved");
  ASSERT_EQ(call("obs_stop_replay").json, "null");
  // Stopping takes time as well. The save below must find the buffer off, or it could still
  // succeed.
  ASSERT_TRUE(eventually_active([&]() -> Result<Value> { return answer_value(call("obs_replay_status")); }, false));

  Answer off = call("obs_save_replay");
  EXPECT_FALSE(off.ok);
  EXPECT_EQ(off.json, R"("OBS Replay Buffer is not running. Start it before saving a clip.")");
  Answer retry = call("obs_retry_capture");
  EXPECT_FALSE(retry.ok);  // the buffer is still off
  Value after = answer_value(call("obs_capture_status"));
  EXPECT_EQ(after["state"], "failed");
  // One retry since the last save. The loop above may have used up to four, so the count has to
  // start again with each new save.
  EXPECT_EQ(after["retry_count"], 1);
}

TEST_F(DispatcherOnRealObs, connecting_with_a_password_saves_it_and_a_wrong_one_is_refused) {
  // Uses the OBS that asks for a password, not the one SetUp wrote to obs.json. The refusal comes
  // from OBS itself, so the host was reached despite the spaces around it.
  Answer wrong = call("obs_connect", {{"host", " 127.0.0.1 "}, {"port", guarded_obs().port()}, {"password", "nope"}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.json, R"("OBS refused the password")");
  Answer right = call("obs_connect", {{"host", "127.0.0.1"}, {"port", guarded_obs().port()}, {"password", kPassword}});
  ASSERT_TRUE(right.ok) << right.json;
  EXPECT_EQ(call("obs_status").json, "true");
  Value config = answer_value(call("get_obs_config"));
  // The port is now that of the guarded OBS, so the successful connection replaced the settings
  // written in SetUp.
  EXPECT_EQ(config["port"], guarded_obs().port());
  // Stored, but never handed back to the page.
  EXPECT_EQ(config["password"], "");
  EXPECT_EQ(config["password_set"], true);
  // The password is not kept in the clear in obs.json.
  std::ifstream in(root.path() / "imported" / "obs.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Searches the raw file and not one parsed field, so the password would be found under any key.
  EXPECT_THAT(text, ::testing::Not(HasSubstr(kPassword)));
}

}  // namespace
}  // namespace gc::obs::real
