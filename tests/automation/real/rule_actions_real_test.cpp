// Rule actions that drive OBS, against a real OBS Studio: the scene switch and a timed source change with its undo,
// through the program's shared session only (a closed slot sends nothing and opens nothing).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "automation/automation_state.hpp"
#include "automation/rule_actions.hpp"
#include "common/piece_state.hpp"
#include "common/temp_dir.hpp"
#include "obs/obs_requests.hpp"
#include "obs/real/real_obs_fixture.hpp"

namespace gc::obs::real {
namespace {

using json::Value;

std::optional<bool> item_enabled(ObsClient& c, const std::string& scene, const std::string& source) {
  auto id = obs_request(c, "GetSceneItemId", {{"sceneName", scene}, {"sourceName", source}});
  if (!id) return std::nullopt;
  auto on = obs_request(c, "GetSceneItemEnabled", {{"sceneName", scene}, {"sceneItemId", (*id)["sceneItemId"]}});
  if (!on) return std::nullopt;
  return (*on)["sceneItemEnabled"].get<bool>();
}

TEST(RealObsRuleActions, switch_the_scene_and_hide_a_source_for_a_while) {
  GC_REQUIRE_REAL_OBS();
  auto setup = connect_open();
  ASSERT_TRUE(setup) << setup.error().message;
  ASSERT_TRUE(obs_request(*setup, "CreateScene", {{"sceneName", "GC Rules Raid"}}));
  ASSERT_TRUE(obs_request(*setup, "CreateInput", {{"sceneName", "GC Rules Raid"},
                                                  {"inputName", "GC Rules Banner"},
                                                  {"inputKind", "color_source_v3"},
                                                  {"inputSettings", {{"width", 32}, {"height", 32}}},
                                                  {"sceneItemEnabled", true}}));
  ASSERT_TRUE(set_current_program_scene(*setup, "Scene"));

  test::TempDir root{"gc-rule-obs"};
  gc::testing::PieceState<automation::AutomationState> state(
      app::AppPaths{root.path(), root / "tts/server.py", root / "chat/tiktok_helper.py"}, root / "voices");
  auto services = automation::program_rule_action_services(state);
  const model::Action to_raid{.type = "obs_scene", .scene = "GC Rules Raid"};
  const model::Action hide{
      .type = "obs_source", .scene = "GC Rules Raid", .source = "GC Rules Banner", .visible = false, .seconds = 1};

  // No session open: nothing is sent and none is opened.
  automation::run_rule_action(to_raid, Value::object(), services);
  EXPECT_EQ(get_scene_list(*setup)->current, "Scene");
  EXPECT_FALSE(state.obs_client.client.has_value());

  auto session = connect_open();
  ASSERT_TRUE(session) << session.error().message;
  state.obs_client.client.emplace(std::move(*session));
  automation::run_rule_action(to_raid, Value::object(), services);
  EXPECT_EQ(get_scene_list(*setup)->current, "GC Rules Raid");

  automation::run_rule_action(hide, Value::object(), services);
  EXPECT_EQ(item_enabled(*setup, "GC Rules Raid", "GC Rules Banner"), false);
  bool back = false;
  for (int i = 0; i < 200 && !back; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    back = item_enabled(*setup, "GC Rules Raid", "GC Rules Banner") == true;
  }
  EXPECT_TRUE(back) << "shown again after its second";

  // An OBS error (an unknown scene) leaves the session open for the next action.
  automation::run_rule_action({.type = "obs_scene", .scene = "GC No Such Scene"}, Value::object(), services);
  automation::run_rule_action({.type = "obs_scene", .scene = "Scene"}, Value::object(), services);
  EXPECT_EQ(get_scene_list(*setup)->current, "Scene");
  // The undo thread still holds the state's slot by reference: keep the slot until it is done.
  std::lock_guard lock(state.obs_client.lock);
  state.obs_client.client.reset();
}

}  // namespace
}  // namespace gc::obs::real
