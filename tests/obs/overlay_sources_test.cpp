// Overlay browser sources against the OBS protocol fake, and the pure name and address rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "obs/overlay_sources.hpp"
#include "obs/source_names.hpp"
#include "obs_test_support.hpp"

namespace gc::obs {
namespace {

using json::Value;
using testing::connect_fake;
using testing::request_types;
using testing::requests_until;
using testing::start_obs_fake;
using Types = std::vector<std::string>;

TEST(OverlayUrl, per_source_host_only_for_the_two_exact_hub_prefixes) {
  struct Case {
    const char* name;
    const char* address;
    std::string expected;
  };
  // The prefix is compared as plain, case-sensitive text that includes scheme and port. LOCALHOST,
  // https and the shorter port 474 therefore stay as they are, while 47470 begins with the prefix
  // and keeps its last 0 behind the new host.
  const Case cases[] = {
      {"abc", "http://localhost:4747/overlay/chat.html",
       "http://gc-e71fa2190541574b.localhost:4747/overlay/chat.html"},
      {"abc", "http://127.0.0.1:4747/overlay/a.html?x=1#f", "http://gc-e71fa2190541574b.localhost:4747/overlay/a.html?x=1#f"},
      {"", "http://localhost:4747/x", "http://gc-cbf29ce484222325.localhost:4747/x"},
      {"abc", "http://localhost:4747", "http://gc-e71fa2190541574b.localhost:4747"},
      {"abc", "http://LOCALHOST:4747/x", "http://LOCALHOST:4747/x"},
      {"abc", "https://localhost:4747/x", "https://localhost:4747/x"},
      {"abc", "http://localhost:47470/x", "http://gc-e71fa2190541574b.localhost:47470/x"},
      {"abc", "http://localhost:474", "http://localhost:474"},
      {"abc", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_overlay_url(c.name, c.address), c.expected) << c.address;
}

// The css member sits beside the url as a setting that the updates below do not name.
Value browser(std::string name, std::string url) {
  return {{"name", std::move(name)}, {"kind", "browser_source"}, {"settings", {{"url", std::move(url)}, {"css", "keep"}}}};
}

// CreateInput is tried straight away, without asking first whether the input exists. It also
// places the input in the scene, so no CreateSceneItem follows and the remaining three requests
// only raise the item.
TEST(EnsureOverlaySource, creates_a_new_input_and_raises_it) {
  auto peer = start_obs_fake({{"scenes", {{{"name", "Scene"}, {"items", {{{"source", "Cam"}}}}}}},
                              {"inputs", {{{"name", "Cam"}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto created = ensure_overlay_source(*client, "Scene", "Alerts", "http://gc-1.localhost:4747/a", 1280, 720);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_TRUE(*created);
  auto seen = requests_until(*peer, "SetSceneItemIndex");
  EXPECT_EQ(request_types(seen), (Types{"CreateInput", "GetSceneItemId", "GetSceneItemList", "SetSceneItemIndex"}));
  EXPECT_EQ(seen[0]["data"], (Value{{"sceneName", "Scene"},
                                    {"inputName", "Alerts"},
                                    {"inputKind", "browser_source"},
                                    {"inputSettings", {{"url", "http://gc-1.localhost:4747/a"}, {"width", 1280}, {"height", 720}}},
                                    {"sceneItemEnabled", true}}));
  // Cam and the new item make two, so the top index is 1.
  EXPECT_EQ(seen.back()["data"]["sceneItemIndex"], 1);
}

// The refused CreateInput shows that the input exists, so its settings are updated instead. The
// first GetSceneItemId then finds no item in this scene, which leads to CreateSceneItem. The
// result is true because an item was added, even though the input is old.
TEST(EnsureOverlaySource, an_existing_input_outside_the_scene_gets_a_new_item) {
  auto peer = start_obs_fake({{"scenes", {{{"name", "Scene"}}}}, {"inputs", {browser("Alerts", "old")}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto created = ensure_overlay_source(*client, "Scene", "Alerts", "new", 1920, 1080);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_TRUE(*created);
  auto seen = requests_until(*peer, "SetSceneItemIndex");
  EXPECT_EQ(request_types(seen), (Types{"CreateInput", "SetInputSettings", "GetSceneItemId", "CreateSceneItem",
                                        "GetSceneItemId", "GetSceneItemList", "SetSceneItemIndex"}));
  // With overlay set to true, OBS merges these settings into the existing ones, so members that
  // are not named here survive.
  EXPECT_EQ(seen[1]["data"], (Value{{"inputName", "Alerts"},
                                    {"inputSettings", {{"url", "new"}, {"width", 1920}, {"height", 1080}}},
                                    {"overlay", true}}));
}

// The lookup finds the item, so it is switched on and no second one is created. The result is
// false because nothing was added to the scene; the item is still raised, to index 1 of two.
TEST(EnsureOverlaySource, a_hidden_item_already_in_the_scene_is_shown_and_reused) {
  auto peer = start_obs_fake({{"scenes", {{{"name", "Scene"}, {"items", {{{"source", "Alerts"}, {"enabled", false}}, {{"source", "Cam"}}}}}}},
                              {"inputs", {browser("Alerts", "old"), {{"name", "Cam"}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto created = ensure_overlay_source(*client, "Scene", "Alerts", "new", 800, 600);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_FALSE(*created);
  auto seen = requests_until(*peer, "SetSceneItemIndex");
  EXPECT_EQ(request_types(seen), (Types{"CreateInput", "SetInputSettings", "GetSceneItemId", "SetSceneItemEnabled",
                                        "GetSceneItemId", "GetSceneItemList", "SetSceneItemIndex"}));
  EXPECT_EQ(seen[3]["data"]["sceneItemEnabled"], true);
  EXPECT_EQ(seen.back()["data"]["sceneItemIndex"], 1);
}

// OBS's request status decides, never the comment's words: only 601 (ResourceAlreadyExists) means the input is
// there already and gets its settings updated.
TEST(EnsureOverlaySource, only_the_already_exists_status_takes_the_existing_input) {
  struct Case {
    int code;
    const char* comment;
    bool treated_as_existing;
  };
  // The texts are chosen to mislead: 601 counts even with an empty comment, while 600 with
  // "already EXISTS" and 702 with "error 601" in the words do not.
  const Case cases[] = {
      {601, "A source already exists by that input name.", true},
      {601, "", true},
      {605, "Your specified input kind is not supported by OBS.", false},
      {600, "A source already EXISTS by that name", false},
      {702, "error 601", false},
  };
  for (const auto& c : cases) {
    // SetInputSettings is made to fail so that the run ends right after the decision, and its
    // comment "stop" shows that the branch for an existing input was taken.
    auto peer = start_obs_fake({{"fail",
                                 {{"CreateInput", {{"code", c.code}, {"comment", c.comment}}},
                                  {"SetInputSettings", {{"comment", "stop"}}}}}});
    ASSERT_TRUE(peer);
    auto client = connect_fake(*peer);
    ASSERT_TRUE(client);
    auto r = ensure_overlay_source(*client, "Scene", "Alerts", "u", 1, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, std::string("OBS: ") + (c.treated_as_existing ? "stop" : c.comment)) << c.code;
    // The scripted SetInputSettings failure gives no code, and the fake then answers with 600.
    EXPECT_EQ(r.error().status, c.treated_as_existing ? 600 : c.code);
    // The counter stands one above the number of requests sent: 2 after CreateInput alone, 3 when
    // SetInputSettings followed.
    ASSERT_TRUE(client->request_counter() == (c.treated_as_existing ? 3u : 2u)) << c.code;
  }
}

// Only Alerts is moved. Chat already has a host of its own, Web points elsewhere, and Bare has the
// hub address without a path, which is left alone here although rewrite_overlay_url accepts such
// an address.
TEST(RefreshOverlaySources, moves_plain_hub_addresses_once_and_reloads_them) {
  auto peer = start_obs_fake({{"inputs",
                               {browser("Alerts", "http://localhost:4747/overlay/alerts.html"),
                                browser("Chat", "http://gc-0000000000000001.localhost:4747/overlay/chat.html"),
                                browser("Web", "https://example.invalid/"),
                                browser("Bare", "http://127.0.0.1:4747"),
                                {{"name", "Mic"}, {"kind", "pulse_input_capture"}}}},
                              {"fail", {{"PressInputPropertiesButton", {{"comment", "no such button"}}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  // The reload button is scripted to fail, yet the run succeeds: once the address is stored, a
  // failed reload does not undo or stop the work. The number returned counts moved addresses.
  auto moved = refresh_overlay_sources(*client);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, 1u);
  auto seen = requests_until(*peer, "PressInputPropertiesButton");
  EXPECT_EQ(seen[0]["data"], (Value{{"inputKind", "browser_source"}}));
  // Guards the access to seen[2]. The change to Alerts is already the third request, so each
  // address is written as its source is visited, not after all settings have been read.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[2]["type"], "SetInputSettings");
  // Only the url is sent, which leaves the source's size and css as they were.
  EXPECT_EQ(seen[2]["data"], (Value{{"inputName", "Alerts"},
                                    {"inputSettings", {{"url", rewrite_overlay_url("Alerts", "http://localhost:4747/overlay/alerts.html")}}},
                                    {"overlay", true}}));
  EXPECT_EQ(seen.back()["data"], (Value{{"inputName", "Alerts"}, {"propertyName", "refreshnocache"}}));

  // The first run stored the rewritten address in the fake, so nothing matches the plain hub
  // prefix any more and a repeated run moves nothing.
  auto again = refresh_overlay_sources(*client);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

// Unlike a failed reload, a failed settings read is returned as the result of the whole run.
TEST(RefreshOverlaySources, a_settings_read_failure_stops_the_run) {
  auto peer = start_obs_fake({{"inputs", {browser("A", "http://localhost:4747/a")}},
                              {"fail", {{"GetInputSettings", {{"comment", "gone"}}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto r = refresh_overlay_sources(*client);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "OBS: gone");
}

TEST(InspectBrowserSources, reports_browser_items_in_scene_order_with_read_errors_inline) {
  // Logo is in the scene but not in the scripted input list, so it gets no row. Alerts is listed
  // without a kind and is still reported as browser_source. Rows follow the scene, not the fake's
  // inputs, where Alerts comes first, and a hidden item is kept with enabled set to false.
  auto peer = start_obs_fake(
      {{"scenes", {{{"name", "Scene"}, {"items", {{{"source", "Logo"}}, {{"source", "Chat"}, {"enabled", false}}, {{"source", "Alerts"}}}}}}},
       {"inputs", {{{"name", "Logo"}, {"kind", "image_source"}}, browser("Alerts", "http://x/a"), browser("Chat", "http://x/c")}},
       {"respond", {{"GetInputList", {{"inputs", {{{"inputName", "Chat"}, {"inputKind", "browser_source"}}, {{"inputName", "Alerts"}}}}}}}}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  auto report = inspect_browser_sources(*client, "Scene");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (Value{{"scene", "Scene"},
                            {"sources",
                             {{{"name", "Chat"}, {"enabled", false}, {"inputKind", "browser_source"}, {"url", "http://x/c"}},
                              {{"name", "Alerts"}, {"enabled", true}, {"inputKind", "browser_source"}, {"url", "http://x/a"}}}}}));

  // A source whose settings cannot be read keeps its row, with an empty url and an added error
  // member that readable rows do not have. The report as a whole still succeeds.
  auto failing = start_obs_fake({{"scenes", {{{"name", "Scene"}, {"items", {{{"source", "Alerts"}}}}}}},
                                 {"inputs", {browser("Alerts", "http://x/a")}},
                                 {"fail", {{"GetInputSettings", {{"comment", "busy"}}}}}});
  ASSERT_TRUE(failing);
  auto other = connect_fake(*failing);
  ASSERT_TRUE(other);
  auto partial = inspect_browser_sources(*other, "Scene");
  ASSERT_TRUE(partial);
  EXPECT_EQ((*partial)["sources"][0],
            (Value{{"name", "Alerts"}, {"enabled", true}, {"inputKind", "browser_source"}, {"url", ""}, {"error", "OBS: busy"}}));
}

TEST(SourceNames, normalising) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Tags go first, from an opening bracket to the next closing one: in a<b<c>d everything from the
  // first < to the > is cut, leaving ad. Other punctuation vanishes without leaving a space, so
  // x>y becomes xy and (1) becomes 1. Runs of whitespace, tab and no-break space included, shrink
  // to one space, and the ends are trimmed. Letters and digits outside ASCII are kept, lower-cased
  // where they have a lower case.
  const Case cases[] = {
      {"   Game    Capture   (1)  ", "game capture 1"},
      {"Cam <b>front</b> view", "cam front view"},
      {"a<b<c>d", "ad"},
      {"x>y", "xy"},
      {"ÉCRAN Ⅻ ²", "écran ⅻ ²"},
      {"İstanbul", "i̇stanbul"},
      {"tab\tand\u00a0nbsp", "tab and nbsp"},
      {"!!!", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_source_name(c.text), c.expected) << c.text;
  // Case does not matter, and a hint may be part of a longer word, as in Gameplay.
  for (const char* yes : {"Gameplay", "DisplayPort 2", "Screen Capture (PipeWire)", "VIDEO in"})
    EXPECT_TRUE(is_likely_video_source(yes)) << yes;
  // A space inside a word is not closed up, so Gam e does not count as game.
  for (const char* no : {"Mic/Aux", "Webcam", "Gam e"}) EXPECT_FALSE(is_likely_video_source(no)) << no;
}

TEST(SourceNames, looks_up_exact_then_loose_then_hints) {
  // Seven of these eight names look like video sources, one more than the six that an error
  // message lists.
  Value inputs = Value::array();
  for (const char* n : {"Game Capture", "Display Capture", "Mic", "video 1", "video 2", "video 3", "video 4", "video 5"})
    inputs.push_back({{"name", n}});
  auto peer = start_obs_fake({{"inputs", inputs}});
  ASSERT_TRUE(peer);
  auto client = connect_fake(*peer);
  ASSERT_TRUE(client);
  struct Case {
    const char* wanted;
    bool found;
    std::string expected;
  };
  // "game capture!" matches once both sides are normalised, and the answer is the name as OBS
  // spells it. "!!!" normalises to nothing and matches no input. The hints keep OBS's order and
  // stop after six, so video 5 is left out.
  const Case cases[] = {
      {"Mic", true, "Mic"},
      {"game capture!", true, "Game Capture"},
      {"Webcam", false,
       "OBS source 'Webcam' was not found. Likely video sources: Game Capture, Display Capture, video 1, video 2, "
       "video 3, video 4."},
      {"!!!", false,
       "OBS source '!!!' was not found. Likely video sources: Game Capture, Display Capture, video 1, video 2, "
       "video 3, video 4."},
  };
  for (const auto& c : cases) {
    auto r = list_likely_video_sources(*client, c.wanted);
    // Must hold before the next line, which reads the value or the error depending on found.
    ASSERT_EQ(r.has_value(), c.found) << c.wanted;
    EXPECT_EQ(c.found ? *r : r.error().message, c.expected);
  }

  // With no likely name to offer, a different closing sentence replaces the empty list.
  auto plain = start_obs_fake({{"inputs", {{{"name", "Mic"}}}}});
  ASSERT_TRUE(plain);
  auto other = connect_fake(*plain);
  ASSERT_TRUE(other);
  auto none = list_likely_video_sources(*other, "Webcam");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "OBS source 'Webcam' was not found. No likely video sources were found in OBS.");
}

}  // namespace
}  // namespace gc::obs
