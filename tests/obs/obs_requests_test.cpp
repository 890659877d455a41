// The typed requests against the OBS protocol fake: what each sends and what it picks out of the answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "obs/obs_requests.hpp"
#include "obs_test_support.hpp"

namespace gc::obs {
namespace {

using json::Value;
using testing::connect_fake;
using testing::request_types;
using testing::requests_until;
using testing::start_obs_fake;

// Each case starts a fake of its own, so a scripted answer cannot carry over into the next one.
// The read succeeds in all three: a malformed entry or a missing member thins the result out and
// is not an error.
TEST(ObsRequests, scene_list_keeps_obs_order_and_tolerates_missing_members) {
  struct Case {
    const char* name;
    // Null leaves the fake to answer from the scripted scenes; another value replaces its whole
    // GetSceneList answer.
    Value respond;
    std::vector<std::string> scenes;
    std::string current;
  };
  // In the second case the entries with a null name and with no name are dropped, so only A is
  // left, and the absent current scene reads as an empty string. In the third the two members are
  // read independently: text under scenes gives an empty list, yet Z still comes through as
  // current.
  const std::vector<Case> cases = {
      {"ordinary", nullptr, {"Intro", "Game", "BRB"}, "Game"},
      {"no current scene", Value{{"scenes", {{{"sceneName", "A"}}, {{"sceneName", nullptr}}, {{"x", 1}}}}}, {"A"}, ""},
      {"scenes not an array", Value{{"scenes", "nope"}, {"currentProgramSceneName", "Z"}}, {}, "Z"},
  };
  for (const auto& c : cases) {
    Value script = {{"scenes", {{{"name", "Intro"}}, {{"name", "Game"}}, {{"name", "BRB"}}}}, {"current", "Game"}};
    if (!c.respond.is_null()) script["respond"] = {{"GetSceneList", c.respond}};
    auto peer = start_obs_fake(script);
    ASSERT_TRUE(peer);
    auto client = connect_fake(*peer);
    ASSERT_TRUE(client);
    auto list = get_scene_list(*client);
    ASSERT_TRUE(list) << c.name << ": " << list.error().message;
    EXPECT_EQ(list->scenes, c.scenes) << c.name;
    EXPECT_EQ(list->current, c.current) << c.name;
  }
  // The comparison is on the exact text, so the member order and the lack of spaces count as part
  // of the output.
  EXPECT_EQ(write_scene_list({{"A", "B"}, "B"}), R"({"scenes":["A","B"],"current":"B"})");
}

// A null name and an absent name are treated alike: the entry is skipped, and Cam and Mic keep
// their order.
TEST(ObsRequests, scene_item_list_leaves_out_items_without_a_string_source_name) {
  auto peer = start_obs_fake(
      {{"respond",
        {{"GetSceneItemList",
          {{"sceneItems", {{{"sourceName", "Cam"}}, {{"sourceName", nullptr}}, {{"sceneItemId", 3}}, {{"sourceName", "Mic"}}}}}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto items = get_scene_item_list(*client, "Scene");
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<std::string>{"Cam", "Mic"}));
}

TEST(ObsRequests, showing_a_source_that_is_not_in_the_scene_stops_at_obs_refusal) {
  auto peer = start_obs_fake({{"scenes", {{{"name", "Scene"}, {"items", {{{"source", "Cam"}, {"enabled", false}}}}}}},
                              {"inputs", {{{"name", "Cam"}, {"kind", "v4l2_input"}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  // The item id has to be looked up first, because SetSceneItemEnabled addresses an item by id and
  // not by source name. When the lookup is refused, the call ends there with OBS's comment behind
  // an "OBS: " prefix.
  auto missing = set_scene_item_enabled(*client, "Scene", "Nope", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "OBS: No scene items were found in the specified scene by that criteria.");
  ASSERT_TRUE(set_scene_item_enabled(*client, "Scene", "Cam", true));
  auto seen = requests_until(*peer, "SetSceneItemEnabled");
  // Two calls leave three requests: the refused lookup for Nope, then the lookup and the change
  // for Cam. Reading stops at the first SetSceneItemEnabled, so if the refusal had not ended the
  // first call, the list would break off after two entries.
  EXPECT_EQ(request_types(seen),
            (std::vector<std::string>{"GetSceneItemId", "GetSceneItemId", "SetSceneItemEnabled"}));
  EXPECT_EQ(seen.back()["data"], (Value{{"sceneName", "Scene"}, {"sceneItemId", 1}, {"sceneItemEnabled", true}}));
}

TEST(ObsRequests, an_item_id_that_is_not_an_integer_is_no_source) {
  // The lookup itself succeeds, but the id is the text "7", which is not converted to a number.
  // The resulting error has no "OBS: " prefix because OBS refused nothing.
  auto peer = start_obs_fake({{"respond", {{"GetSceneItemId", {{"sceneItemId", "7"}}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto r = set_scene_item_enabled(*client, "Scene", "Cam", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no source 'Cam' in scene 'Scene'");
}

// The target index is the number of listed items minus one, so five items give 4. An empty list
// and a value that is not an array both give 0 rather than -1, and the request is still sent.
TEST(ObsRequests, raising_an_item_puts_it_at_the_highest_index) {
  struct Case {
    Value items;
    int index;
  };
  Value five = Value::array();
  for (int i = 0; i < 5; ++i) five.push_back({{"sourceName", "s" + std::to_string(i)}});
  const std::vector<Case> cases = {{five, 4}, {Value::array(), 0}, {"not an array", 0}};
  for (const auto& c : cases) {
    // The id -3 shows that a negative integer is passed on unchanged. The scripted
    // SetSceneItemIndex failure has no bearing on the checks: the result of the raise is discarded
    // and only what was sent is compared.
    auto peer = start_obs_fake({{"respond", {{"GetSceneItemId", {{"sceneItemId", -3}}},
                                             {"GetSceneItemList", {{"sceneItems", c.items}}}}},
                                {"fail", {{"SetSceneItemIndex", {{"comment", "checked"}}}}}});
    ASSERT_TRUE(peer);
    auto client = connect_fake(*peer);
    ASSERT_TRUE(client);
    (void)raise_scene_item(*client, "Scene", "Alerts");
    auto seen = requests_until(*peer, "SetSceneItemIndex");
    ASSERT_EQ(request_types(seen),
              (std::vector<std::string>{"GetSceneItemId", "GetSceneItemList", "SetSceneItemIndex"}));
    EXPECT_EQ(seen.back()["data"], (Value{{"sceneName", "Scene"}, {"sceneItemId", -3}, {"sceneItemIndex", c.index}}));
  }
}

// GetInputMute fails for both inputs, so neither row has a muted member, not even Mic, whose
// script says true. The volume still arrives, and an input with just this one failed read is not
// counted as unreadable.
TEST(ObsRequests, audio_report_keeps_what_each_input_answered) {
  auto peer = start_obs_fake({{"inputs",
                               {{{"name", "Mic"}, {"kind", "pulse_input_capture"}, {"muted", true}, {"volumeDb", -6.0},
                                 {"volumeMul", 0.5}},
                                {{"name", "Desktop"}, {"kind", "pulse_output_capture"}}}},
                              {"fail", {{"GetInputMute", {{"comment", "no mute here"}}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto report = read_audio_inputs(*client);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (Value{{"inputs",
                             {{{"name", "Mic"}, {"inputKind", "pulse_input_capture"}, {"volumeDb", -6.0}, {"volumeMul", 0.5}},
                              {{"name", "Desktop"}, {"inputKind", "pulse_output_capture"}, {"volumeDb", 0}, {"volumeMul", 1}}}},
                            {"unreadableInputs", 0}}));
}

TEST(ObsRequests, audio_report_counts_unreadable_inputs_and_names_unknown_kinds) {
  // The scripted list decides which inputs are asked about, while the fake's own inputs hold only
  // Mic. Three entries give one row and a count of 1, so one of the two dropped entries is missing
  // from the count as well. Mic's listed kind is the number 3 and becomes "unknown"; the kind
  // under the fake's inputs does not replace it.
  auto peer = start_obs_fake({{"respond",
                               {{"GetInputList",
                                 {{"inputs", {{{"inputName", "Ghost"}}, {{"inputName", 5}}, {{"inputName", "Mic"}, {"inputKind", 3}}}}}}}},
                              {"inputs", {{{"name", "Mic"}, {"kind", "pulse_input_capture"}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto report = read_audio_inputs(*client);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (Value{{"inputs", {{{"name", "Mic"}, {"inputKind", "unknown"}, {"muted", false}, {"volumeDb", 0},
                                         {"volumeMul", 1}}}},
                            {"unreadableInputs", 1}}));
}

TEST(ObsRequests, screenshot_answers_the_data_url_or_says_there_is_none) {
  auto peer = start_obs_fake({{"inputs", {{{"name", "Game Capture"}, {"kind", "xcomposite_input"}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto shot = get_source_screenshot(*client, "Game Capture", "png", 480, 270);
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_THAT(*shot, ::testing::StartsWith("data:image/png;base64,"));
  auto seen = requests_until(*peer, "GetSourceScreenshot");
  EXPECT_EQ(seen.back()["data"], (Value{{"sourceName", "Game Capture"}, {"imageFormat", "png"}, {"imageWidth", 480},
                                        {"imageHeight", 270}}));

  // An empty object is a successful answer without an image, so this error also comes without the
  // "OBS: " prefix.
  auto empty = start_obs_fake({{"respond", {{"GetSourceScreenshot", Value::object()}}},
                               {"inputs", {{{"name", "Cam"}}}}});
  ASSERT_TRUE(empty);
  auto other = connect_fake(*empty);
  ASSERT_TRUE(other);
  auto none = get_source_screenshot(*other, "Cam", "png", 640, 360);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "OBS returned no source screenshot data");
}

TEST(ObsRequests, status_reads_pass_every_member_through) {
  // The nested somethingNew member is there to show that the whole answer is handed on, not a
  // chosen set of members.
  Value extra = {{"outputActive", true}, {"somethingNew", {{"x", 1}}}};
  auto peer = start_obs_fake({{"respond", {{"GetStreamStatus", extra}, {"GetReplayBufferStatus", extra},
                                           {"GetLastReplayBufferReplay", extra}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  // The braced list needs one common type, so the three functions must keep the same signature for
  // this loop to compile.
  for (auto read : {get_stream_status, get_replay_buffer_status, get_last_replay_buffer_replay}) {
    auto got = read(*client);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, extra);
  }
}

TEST(ObsRequests, one_request_each_with_its_data) {
  auto peer = start_obs_fake({{"inputs", {{{"name", "Mic/Aux"}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  ASSERT_TRUE(set_current_program_scene(*client, "Scene"));
  ASSERT_TRUE(set_input_mute(*client, "Mic/Aux", true));
  ASSERT_TRUE(start_stream_request(*client));
  ASSERT_TRUE(stop_stream_request(*client));
  ASSERT_TRUE(start_replay_buffer(*client));
  ASSERT_TRUE(save_replay_buffer(*client));
  ASSERT_TRUE(stop_replay_buffer(*client));
  // StopReplayBuffer is the last call made above, so reading up to it collects everything sent. A
  // call that made an extra request, such as a lookup, would push the count past seven.
  auto seen = requests_until(*peer, "StopReplayBuffer");
  // A request without data still carries an empty object, not null.
  std::vector<std::pair<std::string, Value>> expected = {
      {"SetCurrentProgramScene", {{"sceneName", "Scene"}}},
      {"SetInputMute", {{"inputName", "Mic/Aux"}, {"inputMuted", true}}},
      {"StartStream", Value::object()},
      {"StopStream", Value::object()},
      {"StartReplayBuffer", Value::object()},
      {"SaveReplayBuffer", Value::object()},
      {"StopReplayBuffer", Value::object()},
  };
  // The sizes must agree before the loop, which indexes expected with positions taken from seen.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["type"], expected[i].first);
    EXPECT_EQ(seen[i]["data"], expected[i].second) << expected[i].first;
  }
}

}  // namespace
}  // namespace gc::obs
