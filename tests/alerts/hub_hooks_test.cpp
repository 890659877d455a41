/*
 * Checks the lists of things to choose from and the performing of requested actions. `build_lists`
 * draws on the alerts file, the stored sounds, the rules held in the state and an optional
 * callback for scenes. `perform_action_request` handles mute and replay itself and passes other
 * types to a handler when one is given.
 */
#include "alerts/hub_hooks.hpp"

#include <gtest/gtest.h>

#include "alerts/alert_file.hpp"
#include "alerts/alerts_state.hpp"
#include "alerts_test_support.hpp"
#include "common/piece_state.hpp"
#include "model/sound.hpp"

namespace gc::alerts {
namespace {

using testing::FrameCapture;
using testing::write_text;

// `root` must stay declared before `state`: members are initialized in declaration order, and the
// state's paths are built from it.
struct StateFixture {
  test::TempDir root{"gc-hooks"};
  gc::testing::PieceState<AlertsState> state{
      app::AppPaths{root.path(), root / "app/tts/server.py", root / "chat/tiktok_helper.py"}, root / "voices"};
};

// Without files or a scene callback each list is empty rather than an error. Of the seven alert
// entries only "follow" and "raid" remain, because repeats, empty or non-text events and entries
// that are no object are skipped.
TEST(HubHooks, lists_collect_distinct_alert_events_rules_scenes_and_sounds) {
  StateFixture f;
  EXPECT_EQ(json::write_json_compact(build_lists(f.state)), R"({"alerts":[],"rules":[],"scenes":[],"sounds":[]})");

  write_text(alerts_json_path(f.root.path()), R"({"alerts":[{"event":"follow"},{"event":""},{"id":"no-event"},
    {"event":"raid"},{"event":"follow"},{"event":5},"x"]})");
  ASSERT_TRUE(model::set_sounds(f.root.path(), {model::Sound{"s1", "Horn", "/imported/sounds/h.mp3", 80, "", ""}}));
  model::Rule rule;
  rule.id = "r1";
  rule.name = "On raid";
  f.state.rule_list.set({rule});
  // Scenes keep the callback's order: "Main" stays ahead of "BRB".
  const std::string lists =
      json::write_json_compact(build_lists(f.state, [] { return std::vector<std::string>{"Main", "BRB"}; }));
  EXPECT_EQ(lists, R"({"alerts":["follow","raid"],"rules":[{"id":"r1","name":"On raid"}],"scenes":["Main","BRB"],)"
                   R"("sounds":[{"id":"s1","name":"Horn"}]})");
}

// The cases share one state, so `muted_after` depends on the rows before: once `"on":"no"` has
// muted again, the refusals after it leave the flag true. Only a boolean false unmutes; a missing
// or non-boolean `on` mutes. Type names are case-sensitive.
TEST(HubHooks, actions_mute_replay_and_refuse_what_they_do_not_know) {
  StateFixture f;
  std::vector<std::pair<std::string, json::Value>> events;
  DashboardEmit emit = [&](const std::string& e, const json::Value& p) { events.emplace_back(e, p); };
  struct Case {
    json::Value request;
    std::optional<std::string> error;
    std::vector<std::string> frames;
    bool muted_after;
  };
  const std::vector<Case> cases = {
      {json::Value::object(), "action missing \"type\"", {}, false},
      {json::Value{{"type", ""}}, "action missing \"type\"", {}, false},
      {json::Value{{"type", 3}}, "action missing \"type\"", {}, false},
      {json::Value::array(), "action missing \"type\"", {}, false},
      {json::Value{{"type", "mute"}}, std::nullopt, {R"({"mute":true,"t":"control"})"}, true},
      {json::Value{{"type", "mute"}, {"on", false}}, std::nullopt, {R"({"mute":false,"t":"control"})"}, false},
      {json::Value{{"type", "mute"}, {"on", "no"}}, std::nullopt, {R"({"mute":true,"t":"control"})"}, true},
      {json::Value{{"type", "replay"}}, "no live alert to replay yet", {}, true},
      {json::Value{{"type", "Mute"}}, "unknown action type: Mute", {}, true},
      {json::Value{{"type", "counter"}}, "unknown action type: counter", {}, true},
  };
  for (const auto& c : cases) {
    FrameCapture frames;
    auto r = perform_action_request(f.state, emit, c.request, {}, frames);
    if (c.error) {
      ASSERT_FALSE(r) << c.request.dump();
      EXPECT_EQ(r.error().message, *c.error);
    } else {
      EXPECT_TRUE(r) << c.request.dump();
    }
    EXPECT_EQ(frames.frames(), c.frames) << c.request.dump();
    EXPECT_EQ(f.state.alerts_muted_flag.load(), c.muted_after) << c.request.dump();
  }
  // The three mute rows emit one dashboard event each and the refused ones none, so index 1 is the
  // unmute.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].first, "control");
  EXPECT_EQ(events[1].second, (json::Value{{"mute", false}}));

  // With a handler, the same "counter" request is no longer refused. The handler fails on purpose,
  // so its message shows that it ran and that its result is returned unchanged.
  auto handed_on = perform_action_request(f.state, emit, {{"type", "counter"}}, [](const json::Value& r) -> Result<void> {
    return fail("performed " + r["type"].get<std::string>());
  });
  EXPECT_EQ(handed_on.error().message, "performed counter");
}

}  // namespace
}  // namespace gc::alerts
