// The shared session: the connection-error rule, opening on demand, the single reconnect and retry, and the
// command bodies that work through it, against the OBS protocol fake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "obs/obs_operations.hpp"
#include "obs/overlay_sources.hpp"
#include "obs_test_support.hpp"
#include "peers/loopback_ports.hpp"

namespace gc::obs {
namespace {

using json::Value;
using testing::MemoryObs;
using testing::request_types;
using testing::requests_until;
using testing::start_obs_fake;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// What the fake's failures come back as, and which of them a new session may mend.
TEST(ObsConnectionError, broken_and_silent_sessions_only) {
  struct Case {
    const char* name;
    // What the fake is told to do with the request, as a script keyed by request type.
    Value script;
    ErrorKind kind;
    bool broken;
  };
  // The three ways a request can fail on an open session. A cut or a silence leaves the session
  // unusable, so a new one may help; a refusal is a proper answer, and asking again over a new
  // session would change nothing.
  const std::vector<Case> cases = {
      {"dropped", {{"drop", {{"GetSceneList", 1}}}}, ErrorKind::connection_lost, true},
      {"never answered", {{"hang", Value::array({"GetSceneList"})}}, ErrorKind::timed_out, true},
      {"refused", {{"fail", {{"GetSceneList", {{"comment", "busy"}}}}}}, ErrorKind::other, false},
  };
  for (const auto& c : cases) {
    auto peer = start_obs_fake(c.script);
    ASSERT_TRUE(peer) << c.name;
    // The short read timeout bounds the silent row to about 300 ms.
    auto client = connect_obs("127.0.0.1", peer->port(), "", {.read_timeout = std::chrono::milliseconds(300)});
    ASSERT_TRUE(client) << c.name;
    auto got = obs_request(*client, "GetSceneList", Value::object());
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name << ": " << got.error().message;
    EXPECT_EQ(is_obs_connection_error(got.error()), c.broken) << c.name;
  }
  // Here no session ever existed. Counting this as a connection error would make the retry rule
  // try to connect again right after a connect had failed.
  peers::RefusingPort port;
  auto unreachable = connect_obs("127.0.0.1", port.port(), "");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, ErrorKind::unreachable);
  EXPECT_FALSE(is_obs_connection_error(unreachable.error()));
}

// When the very first connect fails there is nothing to reconnect, so the caller gets the plain
// connect text without the wording of a failed reconnect.
TEST(WithObsRetry, unreachable_obs_gives_the_connect_text_alone_and_leaves_the_slot_empty) {
  peers::RefusingPort port;
  MemoryObs m;
  m.point_at(port.port());
  auto scenes = obs_scenes(m.shared());
  ASSERT_FALSE(scenes);
  EXPECT_THAT(scenes.error().message, StartsWith("can't reach OBS at "));
  EXPECT_THAT(scenes.error().message, ::testing::Not(HasSubstr("Reconnect failed")));
  EXPECT_FALSE(m.slot.client);
  EXPECT_FALSE(obs_status(m.shared()));
  // One attempt for each of the two commands. A higher number would mean that a failed open is
  // being retried.
  EXPECT_EQ(m.opens, 2);
}

// An error from OBS itself proves that the session works, so it stays in the slot and serves the
// next command; one open covers both calls.
TEST(WithObsRetry, a_refusal_keeps_the_session_and_is_not_retried) {
  auto peer = start_obs_fake();
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  auto r = obs_set_scene(m.shared(), "Nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "OBS: No scene was found by the name of `Nope`.");
  EXPECT_TRUE(m.slot.client);
  EXPECT_TRUE(obs_set_scene(m.shared(), "Scene"));
  EXPECT_EQ(m.opens, 1);
}

// The number in the script picks which request of that type is cut, here the second. The first
// call passes, the second one breaks, and the reopened session answers the repeat.
TEST(WithObsRetry, a_broken_session_is_reopened_once_and_the_caller_sees_only_the_result) {
  auto peer = start_obs_fake({{"drop", {{"GetSceneList", 2}}}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  ASSERT_TRUE(obs_scenes(m.shared()));
  auto second = obs_scenes(m.shared());
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->current, "Scene");
  // One open for the first call and one for the reconnect; the caller sees neither the break nor
  // the second open.
  EXPECT_EQ(m.opens, 2);
  EXPECT_TRUE(m.slot.client);
}

// Two ways a recovery can fail, told apart by their texts: the reconnect itself fails, or it works
// and the repeated request is then refused.
TEST(WithObsRetry, reconnect_failure_and_retry_failure_texts) {
  auto peer = start_obs_fake({{"drop", {{"GetSceneList", 1}}}, {"fail", {{"SetCurrentProgramScene", {{"comment", "nope"}}}}}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  SharedObs obs = m.shared();
  int connects = 0;
  // Counts the connects so that the first goes through and the second, which is the reconnect,
  // fails. This gives a broken session followed by a failed reconnect without having to stop the
  // peer in between.
  obs.connect = [&](const model::ObsConfig& c) -> Result<ObsClient> {
    if (++connects == 2) return fail("can't reach OBS at somewhere");
    return SharedObs::default_connect(c);
  };
  auto first = obs_scenes(obs);
  ASSERT_FALSE(first);
  EXPECT_THAT(first.error().message, StartsWith("OBS read failed: "));
  // Both causes are kept in one message: the read error that broke the session, then why the
  // reconnect failed.
  EXPECT_THAT(first.error().message, HasSubstr(". Reconnect failed: can't reach OBS at somewhere"));
  // The broken session is not put back, so the next command starts with a fresh connect.
  EXPECT_FALSE(m.slot.client);

  // A session that broke, a reconnect that works and a retry that OBS refuses.
  auto dropping = start_obs_fake({{"drop", {{"SetCurrentProgramScene", 1}}}, {"fail", {{"SetCurrentProgramScene", {{"comment", "nope"}}}}}});
  ASSERT_TRUE(dropping);
  m.point_at(dropping->port());
  // Uses a fresh shared object rather than the counting one above, so the reconnect is free to
  // succeed.
  auto retried = obs_set_scene(m.shared(), "Scene");
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error().message, "OBS reconnected, but the retry failed: OBS: nope");
  // The refused repeat does not count against the new session, which stays open for the next
  // command.
  EXPECT_TRUE(m.slot.client);
}

// With "drop_after" the fake carries out the request and then cuts the session. The caller cannot
// know whether the start arrived, so after reconnecting it asks for the state, finds the output
// active and reports success.
TEST(WithObsRetry, a_start_that_reached_obs_before_the_break_is_not_sent_again) {
  auto peer = start_obs_fake({{"drop_after", {{"StartStream", 1}, {"StartReplayBuffer", 1}}}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  auto started = obs_start_stream(m.shared());
  ASSERT_TRUE(started) << started.error().message;
  auto replay = obs_start_replay(m.shared());
  ASSERT_TRUE(replay) << replay.error().message;
  // The full list is compared because a repeated start would show up between the entries: each
  // start appears once, followed by its status question.
  auto seen = requests_until(*peer, "GetReplayBufferStatus");
  EXPECT_EQ(request_types(seen),
            (std::vector<std::string>{"StartStream", "GetStreamStatus", "StartReplayBuffer", "GetReplayBufferStatus"}));
}

// The opposite case: "drop" cuts the session before the request takes effect. The state check
// finds the stream still active, so the stop has to go out again.
TEST(WithObsRetry, a_stop_that_did_not_reach_obs_is_sent_after_the_state_check) {
  auto peer = start_obs_fake({{"stream", {{"active", true}}}, {"drop", {{"StopStream", 1}}}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  ASSERT_TRUE(obs_stop_stream(m.shared()));
  // Reads up to the stop that was lost. The next read begins after it and shows the state check
  // and the second stop. The script's count does not start over with the new session, or that stop
  // would be cut too.
  EXPECT_EQ(request_types(requests_until(*peer, "StopStream")), std::vector<std::string>{"StopStream"});
  EXPECT_EQ(request_types(requests_until(*peer, "StopStream")),
            (std::vector<std::string>{"GetStreamStatus", "StopStream"}));
  auto status = obs_stream_status(m.shared());
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["outputActive"], false);
}

// Unlike the commands above, this one does not open a session on demand. It fails at once when the
// slot is empty, and works after autoconnect has filled it.
TEST(ObsCommands, scene_sources_use_only_an_open_session) {
  auto peer = start_obs_fake({{"scenes", {{{"name", "Scene"}, {"items", {{{"source", "Cam"}}}}}}}, {"inputs", {{{"name", "Cam"}}}}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  auto closed = obs_scene_sources(m.shared(), "Scene");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "OBS is not connected");
  EXPECT_EQ(m.opens, 0);
  ASSERT_TRUE(obs_autoconnect(m.shared()));
  EXPECT_EQ(obs_scene_sources(m.shared(), "Scene").value_or(std::vector<std::string>{}), std::vector<std::string>{"Cam"});
  obs_disconnect(m.shared());
  EXPECT_FALSE(m.slot.client);
  // After a disconnect it fails again, although the peer is still there to be reached.
  EXPECT_FALSE(obs_scene_sources(m.shared(), "Scene"));
}

// Settings are cleaned, saved and then tried, in that order, so what the user typed is kept even
// when OBS cannot be reached.
TEST(ObsCommands, connect_saves_cleaned_settings_before_it_tries) {
  peers::RefusingPort port;
  MemoryObs m;
  // These two settings are not part of the connect call. They must come through the save
  // unchanged, which they would not if a new config were built from the arguments alone.
  m.config.mic_input = "Mic/Aux";
  m.config.clip_on_raid = true;
  std::vector<model::ObsConfig> tried;
  SharedObs obs = m.shared();
  // Records the config it is handed and then goes to the refusing port whatever host was asked
  // for, so the test does not depend on an OBS running at the default address.
  obs.connect = [&](const model::ObsConfig& c) -> Result<ObsClient> {
    tried.push_back(c);
    return connect_obs("127.0.0.1", port.port(), c.password);
  };
  auto r = obs_connect(obs, "   ", 0, " pass word ");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message, StartsWith("can't reach OBS at "));
  ASSERT_EQ(m.saved.size(), 1u);
  EXPECT_EQ(m.saved[0].host, "127.0.0.1");
  EXPECT_EQ(m.saved[0].port, 4455);
  EXPECT_EQ(m.saved[0].password, " pass word ");
  EXPECT_EQ(m.saved[0].mic_input, "Mic/Aux");
  EXPECT_TRUE(m.saved[0].clip_on_raid);
  ASSERT_EQ(tried.size(), 1u);
  // The attempt must use the cleaned settings that were saved, not the raw arguments.
  EXPECT_EQ(tried[0], m.saved[0]);

  // When saving fails the command ends with the save error, not with a connect error.
  m.save_error = "write obs.json: Permission denied";
  auto unsaved = obs_connect(m.shared(), "h", 1, "");
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().message, "write obs.json: Permission denied");
  EXPECT_EQ(tried.size(), 1u);
}

// When the call brings no password of its own, the stored one is used for the attempt and written
// back with the rest, so reconnecting does not erase it.
TEST(ObsCommands, an_empty_password_connects_with_the_stored_one) {
  peers::RefusingPort port;
  MemoryObs m;
  m.config.password = "stored secret";
  std::vector<model::ObsConfig> tried;
  SharedObs obs = m.shared();
  obs.connect = [&](const model::ObsConfig& c) -> Result<ObsClient> {
    tried.push_back(c);
    return connect_obs("127.0.0.1", port.port(), c.password);
  };
  (void)obs_connect(obs, "127.0.0.1", 4455, "");
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_EQ(tried[0].password, "stored secret");
  ASSERT_EQ(m.saved.size(), 1u);
  EXPECT_EQ(m.saved[0].password, "stored secret");
}

// A failed login must not cost the user a working session: the slot is left alone until a new
// session is ready. The settings are a different matter, as they are saved before the attempt and
// already hold the wrong password and the new port.
TEST(ObsCommands, a_wrong_password_keeps_the_open_session) {
  auto open = start_obs_fake();
  auto guarded = start_obs_fake({{"password", "right"}});
  ASSERT_TRUE(open && guarded);
  MemoryObs m;
  m.point_at(open->port());
  ASSERT_TRUE(obs_autoconnect(m.shared()));
  auto r = obs_connect(m.shared(), "127.0.0.1", guarded->port(), "wrong");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "OBS refused the password");
  EXPECT_EQ(m.config.password, "wrong");
  EXPECT_EQ(m.config.port, guarded->port());
  EXPECT_TRUE(m.slot.client);
  // Spaces around the host are removed, and with the right password the same peer accepts the
  // session.
  ASSERT_TRUE(obs_connect(m.shared(), " 127.0.0.1 ", guarded->port(), "right"));
}

// A source without a given size is created at 1920 by 1080. Adding it a second time finds it by
// name and creates nothing.
TEST(ObsCommands, add_source_creates_a_full_hd_source_on_its_own_host_then_reuses_it) {
  auto peer = start_obs_fake({{"scenes", {{{"name", "Live"}}}}, {"current", "Live"}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  auto added = obs_add_source(m.shared(), "GC Alerts", "http://localhost:4747/overlay/alerts.html", std::nullopt,
                              std::nullopt);
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(*added, "added to \"Live\"");
  auto seen = requests_until(*peer, "CreateInput");
  // The expected address goes through the same rewrite function, so this checks that the rewrite
  // is applied and not what it produces.
  EXPECT_EQ(seen.back()["data"]["inputSettings"],
            (Value{{"url", rewrite_overlay_url("GC Alerts", "http://localhost:4747/overlay/alerts.html")},
                   {"width", 1920},
                   {"height", 1080}}));
  // Another size is passed on purpose: the answer is still that the source is there, so a
  // different size does not lead to a second one.
  auto again = obs_add_source(m.shared(), "GC Alerts", "http://localhost:4747/overlay/alerts.html", 640, 480);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, "already in OBS");

  auto sceneless = start_obs_fake({{"current", ""}});
  ASSERT_TRUE(sceneless);
  // Commands go on with whatever session is in the slot, so it must be emptied before the new port
  // has any effect.
  obs_disconnect(m.shared());
  m.point_at(sceneless->port());
  auto none = obs_add_source(m.shared(), "A", "http://localhost:4747/a", 1, 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "OBS has no active scene");
}

// Autoconnect fills the slot if it is empty and then refreshes the browser sources. Its result
// tells whether there is a session, so a refresh that fails does not change it.
TEST(ObsCommands, autoconnect_refreshes_sources_and_shrugs_off_a_failed_refresh) {
  auto peer = start_obs_fake({{"inputs", {{{"name", "A"}, {"kind", "browser_source"}, {"settings", {{"url", "http://localhost:4747/a"}}}}}}});
  ASSERT_TRUE(peer);
  MemoryObs m;
  m.point_at(peer->port());
  ASSERT_TRUE(obs_autoconnect(m.shared()));
  auto seen = requests_until(*peer, "PressInputPropertiesButton");
  // The inputs are listed first, since the refresh button can be pressed only on sources that are
  // known.
  EXPECT_EQ(seen.front()["type"], "GetInputList");

  auto failing = start_obs_fake({{"fail", {{"GetInputList", {{"comment", "busy"}}}}}});
  ASSERT_TRUE(failing);
  m.point_at(failing->port());
  EXPECT_TRUE(obs_autoconnect(m.shared()));  // the open session is kept, the refresh error ignored
  // Still one open: the session to the first peer was reused, so the changed port has not been
  // used yet.
  EXPECT_EQ(m.opens, 1);
  // Now the slot is empty and the next call does reach the failing peer. Its refusal of the input
  // list is ignored and the call still succeeds.
  obs_disconnect(m.shared());
  EXPECT_TRUE(obs_autoconnect(m.shared()));
  EXPECT_EQ(m.opens, 2);
  peers::RefusingPort port;
  // With the slot empty again and the port refusing, no session can be had, and this is a failure
  // that autoconnect does report.
  obs_disconnect(m.shared());
  m.point_at(port.port());
  EXPECT_FALSE(obs_autoconnect(m.shared()));
}

}  // namespace
}  // namespace gc::obs
