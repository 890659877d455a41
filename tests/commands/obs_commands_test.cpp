// The OBS commands through the dispatcher against the OBS protocol fake: wire forms, argument binding, and an OBS
// that stops answering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "commands/fake_host.hpp"
#include "common/temp_dir.hpp"
#include "obs/obs_test_support.hpp"
#include "obs/overlay_sources.hpp"
#include "peers/loopback_ports.hpp"

namespace gc::obs {
namespace {

using commands::Answer;
using commands::testing::call_and_wait;
using commands::testing::FakeHost;
using json::Value;
using ::testing::StartsWith;

// The dispatcher is built before obs.json exists, yet its commands reach the port written later.
// The address is thus looked up no earlier than the first command, and a test must call point_at
// before that.
struct ObsCommandsOnFake : ::testing::Test {
  test::TempDir root{"gc-obs-commands"};
  FakeHost host{root.path()};
  commands::Dispatcher dispatcher{commands::build_command_table(), host};

  void point_at(std::uint16_t port) {
    // An ofstream creates the file but not its folder, so the folder has to come first.
    std::filesystem::create_directories(root.path() / "imported");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next command reads it.
    std::ofstream(root.path() / "imported" / "obs.json") << R"({"host":"127.0.0.1","port":)" << port << "}";
  }
  Answer call(const std::string& name, Value args = Value::object()) {
    return call_and_wait(dispatcher, name, std::move(args));
  }
};

TEST_F(ObsCommandsOnFake, add_source_binds_optional_sizes_and_answers_its_texts) {
  auto peer = testing::start_obs_fake({{"scenes", {{{"name", "Live"}}}}, {"current", "Live"}});
  ASSERT_TRUE(peer);
  point_at(peer->port());
  // Covers both ways to leave a size out: `width` is null and `height` is absent. Both fall back
  // to their defaults, 1920 and 1080, as the CreateInput request below shows.
  Answer added = call("obs_add_source", {{"name", "GC Chat"}, {"url", "http://127.0.0.1:4747/overlay/chat.html"},
                                         {"width", nullptr}});
  ASSERT_TRUE(added.ok) << added.json;
  // The answer is JSON text, so the string keeps its outer quotes and the scene name appears with
  // escaped ones.
  EXPECT_EQ(added.json, R"("added to \"Live\"")");
  // The predicate passes over the other requests the command makes until the one that creates the
  // input.
  auto create = peer->wait_for([](const Value& e) { return e["event"] == "request" && e["type"] == "CreateInput"; });
  ASSERT_TRUE(create);
  EXPECT_EQ((*create)["data"]["inputSettings"]["width"], 1920);
  EXPECT_EQ((*create)["data"]["inputSettings"]["height"], 1080);
  // Same name and URL with other sizes: the source counts as present, and 10 by 10 does not make a
  // second one.
  EXPECT_EQ(call("obs_add_source", {{"name", "GC Chat"}, {"url", "http://127.0.0.1:4747/overlay/chat.html"},
                                    {"width", 10}, {"height", 10}}).json,
            R"("already in OBS")");
  Answer bad = call("obs_add_source", {{"name", "GC Chat"}, {"url", "u"}, {"width", -1}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(call("obs_scenes").json, R"({"scenes":["Live"],"current":"Live"})");
  auto health = json::json_from_text(call("obs_browser_source_health").json);
  ASSERT_TRUE(health);
  // The source holds the rewritten address and not the one passed in, so the expected value goes
  // through the same function.
  EXPECT_EQ((*health)["sources"][0]["url"], rewrite_overlay_url("GC Chat", "http://127.0.0.1:4747/overlay/chat.html"));
}

// Debian's OBS has no browser-source plug-in: OBS is asked what it can make before anything is added, and the
// streamer reads why it cannot work and where an OBS that can comes from, in the command and in the health check.
TEST_F(ObsCommandsOnFake, an_obs_without_browser_sources_is_told_apart_before_anything_is_added) {
  // The list of kinds has no browser source in it, which is what the commands must notice.
  auto peer = testing::start_obs_fake({{"scenes", {{{"name", "Live"}}}},
                                       {"current", "Live"},
                                       {"kinds", {"color_source_v3", "image_source", "ffmpeg_source"}}});
  ASSERT_TRUE(peer);
  point_at(peer->port());
  // Failed answers carry their text as a JSON string too, hence the added quotes.
  const std::string text = "\"" + std::string(kNoBrowserSourceText) + "\"";
  // Spells the wording out once, so a change to the constant shows up here and not only in what
  // the streamer reads.
  EXPECT_EQ(text, R"("this OBS has no browser source; OBS from Flatpak or the OBS project's own packages has it")");
  Answer added = call("obs_add_source", {{"name", "GC Chat"}, {"url", "http://127.0.0.1:4747/overlay/chat.html"}});
  EXPECT_FALSE(added.ok);
  EXPECT_EQ(added.json, text);
  Answer health = call("obs_browser_source_health");
  EXPECT_FALSE(health.ok);
  EXPECT_EQ(health.json, text);
  const auto types = testing::request_types(testing::requests_until(*peer, "GetInputKindList"));
  EXPECT_EQ(types, (std::vector<std::string>{"GetSceneList", "GetInputKindList"}));
  // These are the requests of the health check. A CreateInput sent by the earlier add after its
  // kind list would come first here and break the comparison.
  const auto after = testing::request_types(testing::requests_until(*peer, "GetInputKindList"));
  EXPECT_EQ(after, (std::vector<std::string>{"GetSceneList", "GetInputKindList"})) << "nothing was created";
}

TEST_F(ObsCommandsOnFake, unreachable_obs) {
  peers::RefusingPort port;
  point_at(port.port());
  // Status and autoconnect turn an unreachable OBS into a plain false, while obs_scenes fails with
  // a text.
  EXPECT_EQ(call("obs_status").json, "false");
  EXPECT_EQ(call("obs_autoconnect").json, "false");
  Answer scenes = call("obs_scenes");
  EXPECT_FALSE(scenes.ok);
  // Only the start is compared because the port differs from run to run.
  EXPECT_THAT(scenes.json, StartsWith("\"can't reach OBS at ws://127.0.0.1:"));
  Answer started = call("obs_capture_status");
  // The capture record can be read without a connection: with nothing saved yet it is idle, its
  // other fields null and the retry count 0.
  EXPECT_EQ(started.json,
            R"({"session_id":null,"trigger":null,"state":"idle","started_at":null,"updated_at":null,"last_error":null,"retry_count":0})");
}

TEST_F(ObsCommandsOnFake, an_obs_that_stops_answering_still_gets_an_answer) {
  // Handshakes, then never answers a request: each attempt ends at the read time-out (shortened here), the command
  // answers false.
  host.state.obs_client.connect_options.read_timeout = std::chrono::milliseconds(1000);
  // Plays the server side of the OBS WebSocket handshake: op 0 is Hello, the awaited message is
  // the client's Identify, and op 2 is Identified. After that it only waits for the close, so
  // requests go unanswered.
  auto peer = peers::start_scripted_peer(
      "ws_peer.mjs", Value{{"steps", {{{"send", R"({"op":0,"d":{"rpcVersion":1}})"}},
                                      {{"await", "message"}},
                                      {{"send", R"({"op":2,"d":{}})"}},
                                      {{"await", "close"}}}}});
  ASSERT_TRUE(peer);
  point_at(peer->port());
  EXPECT_EQ(call("obs_status").json, "false");
  Answer scenes = call("obs_scenes");
  EXPECT_FALSE(scenes.ok);
  // The text shows the path taken: the first read failed, a new connection succeeded, and the
  // retry on it ran into the same silence. The reason after the prefix is left open.
  EXPECT_THAT(scenes.json, StartsWith("\"OBS reconnected, but the retry failed: OBS read failed: "));
}

}  // namespace
}  // namespace gc::obs
