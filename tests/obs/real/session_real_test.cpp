// The OBS WebSocket 5 session and the request catalogue against a real OBS Studio.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "obs/obs_requests.hpp"
#include "obs/overlay_sources.hpp"
#include "obs/replay_clips.hpp"
#include "obs/source_names.hpp"
#include "real_obs_fixture.hpp"

namespace gc::obs::real {
namespace {

using json::Value;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each row opens its own session with connect_obs. Rows with an expected error must fail with
// exactly that text, while the others go on to one good and one refused request, so a session is
// proved by use and not just by the login.
TEST(RealObsSession, connects_with_and_without_a_password) {
  GC_REQUIRE_REAL_OBS();
  struct Case {
    const char* name;
    std::uint16_t port;
    const char* password;
    // No value means the connection must succeed; a value is the whole message expected, compared
    // for equality.
    std::optional<std::string> error;
  };
  // The second row matters for users who leave a password in the settings: an OBS that asks for
  // none must still accept the session, so a configured password is no reason to fail.
  const Case cases[] = {
      {"no password asked, none given", open_obs().port(), "", std::nullopt},
      {"no password asked, one configured", open_obs().port(), "unused", std::nullopt},
      {"right password", guarded_obs().port(), kPassword, std::nullopt},
      {"wrong password", guarded_obs().port(), "wrong", "OBS refused the password"},
      {"no password", guarded_obs().port(), "", "OBS requires a WebSocket password — set it in the OBS card"},
  };
  for (const auto& c : cases) {
    auto client = connect_obs("127.0.0.1", c.port, c.password);
    // A failed login yields no client to send requests on, so these rows end here.
    if (c.error) {
      ASSERT_FALSE(client) << c.name;
      EXPECT_EQ(client.error().message, *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(client) << c.name << ": " << client.error().message;
    auto version = obs_request(*client, "GetVersion", Value::object());
    ASSERT_TRUE(version) << c.name << ": " << version.error().message;
    EXPECT_EQ((*version)["rpcVersion"], 1) << c.name;
    // An unknown request type is refused by OBS itself. The "OBS: " prefix marks such a refusal,
    // and the session survives it.
    auto refused = obs_request(*client, "NoSuchRequest", Value::object());
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, StartsWith("OBS: ")) << c.name;
    // After the two requests above the counter must stand at 3 on every successful row, whichever
    // way the login went.
    EXPECT_EQ(client->request_counter(), 3u);
  }
}

// Set-up uses raw requests, and the catalogue functions are then checked against what OBS really
// holds. The steps build on each other: the item order, visibility and mute checks all need the
// scene and the two inputs made first.
TEST(RealObsCatalogue, scenes_items_and_mute) {
  GC_REQUIRE_REAL_OBS();
  auto client = connect_open();
  ASSERT_TRUE(client) << client.error().message;
  // The scene stays in the shared OBS after this test, and OBS refuses to create a scene under a
  // name in use, so no other case can create "GC Catalogue" as well.
  ASSERT_TRUE(obs_request(*client, "CreateScene", {{"sceneName", "GC Catalogue"}}));
  ASSERT_TRUE(obs_request(*client, "CreateInput", {{"sceneName", "GC Catalogue"},
                                                   {"inputName", "GC Colour"},
                                                   {"inputKind", "color_source_v3"},
                                                   {"inputSettings", {{"width", 64}, {"height", 64}}},
                                                   {"sceneItemEnabled", true}}));
  // The mute checks further down need an input that carries audio, which a colour source does not;
  // a media source does, even with no file set.
  ASSERT_TRUE(obs_request(*client, "CreateInput", {{"sceneName", "GC Catalogue"},
                                                   {"inputName", "GC Media"},
                                                   {"inputKind", "ffmpeg_source"},
                                                   {"inputSettings", Value::object()},
                                                   {"sceneItemEnabled", true}}));

  auto scenes = get_scene_list(*client);
  ASSERT_TRUE(scenes) << scenes.error().message;
  EXPECT_THAT(scenes->scenes, ::testing::Contains("GC Catalogue"));
  ASSERT_TRUE(set_current_program_scene(*client, "GC Catalogue"));
  EXPECT_EQ(get_scene_list(*client)->current, "GC Catalogue");
  // A missing scene is reported by OBS as a refusal, so the text carries its prefix, unlike the
  // program's own messages.
  auto missing = set_current_program_scene(*client, "GC No Such Scene");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message, StartsWith("OBS: "));

  // Items come back in the order they were created. A failed read turns into an empty list, which
  // fails the comparison instead of throwing.
  EXPECT_EQ(get_scene_item_list(*client, "GC Catalogue").value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"GC Colour", "GC Media"}));
  // Raising moves the item to the end of the list, which is the top of the picture: Colour, Media
  // becomes Media, Colour.
  ASSERT_TRUE(raise_scene_item(*client, "GC Catalogue", "GC Colour"));
  EXPECT_EQ(get_scene_item_list(*client, "GC Catalogue").value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"GC Media", "GC Colour"}));

  ASSERT_TRUE(set_scene_item_enabled(*client, "GC Catalogue", "GC Colour", false));
  // GetSceneItemEnabled takes a numeric item id and not a source name, so the id is looked up
  // before the state can be read back.
  auto id = find_scene_item_id(*client, "GC Catalogue", "GC Colour");
  ASSERT_TRUE(id);
  auto enabled = obs_request(*client, "GetSceneItemEnabled", {{"sceneName", "GC Catalogue"}, {"sceneItemId", *id}});
  ASSERT_TRUE(enabled);
  EXPECT_EQ((*enabled)["sceneItemEnabled"], false);
  auto absent = set_scene_item_enabled(*client, "GC Catalogue", "GC Nobody", true);
  ASSERT_FALSE(absent);
  EXPECT_THAT(absent.error().message, StartsWith("OBS: "));

  ASSERT_TRUE(set_input_mute(*client, "GC Media", true));
  auto audio = read_audio_inputs(*client);
  ASSERT_TRUE(audio) << audio.error().message;
  // Stays null when no entry is called "GC Media", so the checks below fail rather than pass on
  // nothing.
  Value media;
  for (const auto& entry : (*audio)["inputs"])
    if (entry["name"] == "GC Media") media = entry;
  EXPECT_EQ(media["inputKind"], "ffmpeg_source");
  EXPECT_EQ(media["muted"], true);
  EXPECT_TRUE(media["volumeMul"].is_number());
  // Puts the mute state back, as this OBS is shared with the other cases.
  ASSERT_TRUE(set_input_mute(*client, "GC Media", false));

  auto shot = get_source_screenshot(*client, "GC Catalogue", "png", 64, 36);
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_THAT(*shot, StartsWith("data:image/png;base64,"));
  // The hint differs from the source name in case and has an extra exclamation mark, so the match
  // must tolerate both.
  EXPECT_EQ(list_likely_video_sources(*client, "gc colour!").value_or(""), "GC Colour");
}

// Walks the replay buffer through its whole cycle: make sure it runs, save a clip, stop it, then
// see a save refused. Each step waits for the state that the next one depends on.
TEST(RealObsCatalogue, streaming_and_replay_buffer_status_and_a_saved_clip) {
  GC_REQUIRE_REAL_OBS();
  auto client = connect_open();
  ASSERT_TRUE(client) << client.error().message;
  auto stream = get_stream_status(*client);
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ((*stream)["outputActive"], false);
  EXPECT_TRUE(stream->contains("outputBytes"));

  // Another case may have left the buffer running; start it only when it is off.
  auto before = get_replay_buffer_status(*client);
  ASSERT_TRUE(before);
  if (!(*before)["outputActive"].get<bool>()) {
    auto started = start_replay_buffer(*client);
    ASSERT_TRUE(started) << started.error().message << "\n" << open_obs().log_tail();
  } 
  // An accepted start does not mean the buffer is active yet, and a save sent too early would be
  // turned down. The helper reads the status up to 100 times, 100 ms apart, so it gives up after
  // roughly ten seconds.
  ASSERT_TRUE(eventually_active([&] { return get_replay_buffer_status(*client); }, true)) << open_obs().log_tail();
  // A loaded machine encodes slowly: more time than the streamer's 12 seconds for the clip to be written.
  auto clip = save_replay_clip(*client, {.check_on_disk = true, .pacing = {}, .confirm_window = std::chrono::seconds(90)});
  // The returned path must name a file that exists, and it must lie directly in the folder this
  // OBS records to.
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_TRUE(std::filesystem::is_regular_file(*clip));
  EXPECT_EQ(std::filesystem::path(*clip).parent_path(), open_obs().recordings_dir());
  ASSERT_TRUE(stop_replay_buffer(*client));
  // Without this wait the save below could still find the buffer active and succeed.
  ASSERT_TRUE(eventually_active([&] { return get_replay_buffer_status(*client); }, false));
  auto off = save_replay_clip(*client);
  ASSERT_FALSE(off);
  // This refusal is the program's own, made from the buffer's state, so it has no "OBS: " prefix.
  EXPECT_EQ(off.error().message, "OBS Replay Buffer is not running. Start it before saving a clip.");
}

// The OBS used here has no browser source kind, so creating one must fail with the refusal OBS
// gives. The functions that merely look at existing browser sources must still succeed and report
// that there are none.
TEST(RealObsCatalogue, browser_sources_are_refused_by_an_obs_without_the_plugin) {
  GC_REQUIRE_REAL_OBS();
  auto client = connect_open();
  ASSERT_TRUE(client) << client.error().message;
  auto scenes = get_scene_list(*client);
  ASSERT_TRUE(scenes);
  auto made = ensure_overlay_source(*client, scenes->current, "GC Alerts",
                                    rewrite_overlay_url("GC Alerts", "http://localhost:4747/overlay/alerts.html"), 1920,
                                    1080);
  ASSERT_FALSE(made);
  EXPECT_THAT(made.error().message, StartsWith("OBS: "));
  // Which the program finds out by asking, before it tries.
  auto kinds = require_browser_source(*client);
  ASSERT_FALSE(kinds);
  EXPECT_EQ(kinds.error().message, kNoBrowserSourceText);
  auto refreshed = refresh_overlay_sources(*client);
  ASSERT_TRUE(refreshed) << refreshed.error().message;
  // Having nothing to refresh counts as success with a count of zero, not as an error.
  EXPECT_EQ(*refreshed, 0u);
  auto report = inspect_browser_sources(*client, scenes->current);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ((*report)["sources"], Value::array());
}

}  // namespace
}  // namespace gc::obs::real
