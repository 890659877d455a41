// What a press does: which table wins, what each target sends to the overlays and the dashboard, that a failing
// press leaves one crash-log line and spoils nothing for the next, and the panic press's OBS scene switch.
#include "automation/hotkey_dispatch.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "alerts/alerts_test_support.hpp"
#include "app/dashboard_events.hpp"
#include "automation/hotkeys.hpp"
#include "automation_test_support.hpp"
#include "games/counters.hpp"
#include "model/sound.hpp"
#include "obs/obs_test_support.hpp"

namespace gc::automation {
namespace {

namespace hk = platform::hotkeys;
using alerts::testing::FrameCapture;
using testing::sc;
using Frames = std::vector<std::string>;
using Events = std::vector<std::pair<std::string, std::string>>;

// A runtime whose threads run at once on the caller's, and whose OBS sides only record what they were asked.
struct DispatchFixture : testing::StateFixture {
  FrameCapture frames;
  app::RecordingDashboardSink events;
  std::vector<std::string> threads_started;
  std::vector<bool> scene_switches;
  int clips = 0;
  bool clip_fails = false;
  std::function<json::Value(const std::string&)> marker = [](const std::string& label) {
    return json::Value{{"at", 1700000000000}, {"label", label}, {"twitch_sec", nullptr}};
  };

  DispatchFixture() {
    EXPECT_TRUE(model::set_sounds(state->data_root, {model::Sound{"horn", "Air horn", "/imported/sounds/horn.mp3", 70,
                                                                  "", ""}}));
  }

  HotkeyRuntime runtime() {
    HotkeyRuntime r;
    r.state = [this] { return state; };
    r.frames = &frames;
    r.save_replay_clip = [this]() -> Result<void> {
      ++clips;
      if (clip_fails) return fail("could not start thread gc-clip-saver: Resource temporarily unavailable");
      return {};
    };
    r.add_marker = [this](AutomationState&, const std::string& label) { return marker(label); };
    r.switch_panic_scene = [this](const std::shared_ptr<AutomationState>&, bool on) -> Result<void> {
      scene_switches.push_back(on);
      return {};
    };
    r.start_thread = [this](std::string name, std::function<void()> body) -> Result<void> {
      threads_started.push_back(name);
      body();
      return {};
    };
    return r;
  }
  void press(std::string_view text) { on_global_shortcut(runtime(), sc(text), hk::ShortcutState::pressed); }
  Events sent() const {
    Events out;
    for (const auto& e : events.events()) out.emplace_back(e.name, e.payload_json);
    return out;
  }
};

TEST(HotkeyDispatch, the_first_matching_table_wins_counter_then_chest_then_sound_then_action) {
  struct Case {
    std::string name;
    std::function<void(automation::HotkeyTables&)> bind;
    Frames frames;
    Events events;
  };
  const auto counter = R"({"config":{"alltime":1,"stream":1},"name":"counter","t":"overlay"})";
  const auto chest = R"({"config":{"alltime":1,"stream":1},"name":"chest-counter","t":"overlay"})";
  const auto horn = R"({"by":"","file":"/imported/sounds/horn.mp3","name":"Air horn","t":"sound","volume":70})";
  const std::vector<Case> cases = {
      {"counter over everything",
       [](automation::HotkeyTables& t) {
         t.action.set({{sc("F9"), "mute"}});
         t.sound.set({{sc("F9"), "horn"}});
         t.chest.set({{sc("F9"), 1}});
         t.counter.set({{sc("F9"), 1}});
       },
       {counter},
       {{"counter", R"({"alltime":1,"stream":1})"}}},
      {"chest over sound and action",
       [](automation::HotkeyTables& t) {
         t.action.set({{sc("F9"), "mute"}});
         t.sound.set({{sc("F9"), "horn"}});
         t.chest.set({{sc("F9"), 1}});
         t.counter.set({{sc("F8"), 1}});
       },
       {chest},
       {{"chest-counter", R"({"alltime":1,"stream":1})"}}},
      {"sound over action",
       [](automation::HotkeyTables& t) {
         t.action.set({{sc("F9"), "mute"}});
         t.sound.set({{sc("F9"), "horn"}});
       },
       {horn},
       {}},
      {"first entry of a table",
       [](automation::HotkeyTables& t) {
         t.counter.set({{sc("F7"), -1}, {sc("F9"), 1}, {sc("F9"), -1}});
       },
       {counter},
       {{"counter", R"({"alltime":1,"stream":1})"}}},
      {"modifiers are part of the match",
       [](automation::HotkeyTables& t) {
         t.counter.set({{sc("Control+F9"), 1}});
         t.action.set({{sc("F9"), "skiptts"}});
       },
       {R"({"skipTts":true,"t":"control"})"},
       {{"listener", R"({"kind":"status","text":"TTS read-out skipped"})"}}},
      {"a sound deleted since the table was filled does nothing",
       [](automation::HotkeyTables& t) {
         t.sound.set({{sc("F9"), "gone"}});
         t.action.set({{sc("F9"), "mute"}});
       },
       {},
       {}},
      {"an unknown action name does nothing",
       [](automation::HotkeyTables& t) { t.action.set({{sc("F9"), "Mute"}}); },
       {},
       {}},
      {"nothing bound", [](automation::HotkeyTables&) {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DispatchFixture f;
    c.bind(f.state->hotkey_tables);
    f.press("F9");
    EXPECT_EQ(f.frames.frames(), c.frames);
    EXPECT_EQ(f.sent(), c.events);
    EXPECT_FALSE(f.state->alerts_muted_flag.load());
  }
}

TEST(HotkeyDispatch, a_press_starts_one_action_thread_and_a_release_starts_none) {
  DispatchFixture f;
  f.state->hotkey_tables.action.set({{sc("F9"), "skiptts"}});
  on_global_shortcut(f.runtime(), sc("F9"), hk::ShortcutState::released);
  EXPECT_TRUE(f.threads_started.empty());
  EXPECT_TRUE(f.frames.frames().empty());
  f.press("F9");
  EXPECT_EQ(f.threads_started, (std::vector<std::string>{"glowcast-hotkey-action"}));

  // A thread that cannot start loses the press and says why.
  auto runtime = f.runtime();
  runtime.start_thread = [](std::string name, std::function<void()>) -> Result<void> {
    return fail("could not start thread " + name + ": Resource temporarily unavailable");
  };
  testing::CrashLogMark mark;
  on_global_shortcut(runtime, sc("F9"), hk::ShortcutState::pressed);
  EXPECT_EQ(mark.lines(), (std::vector<std::pair<std::string, std::string>>{
                              {"hotkey-action", "could not start worker: could not start thread "
                                                "glowcast-hotkey-action: Resource temporarily unavailable"}}));
  EXPECT_EQ(f.frames.frames().size(), 1u);
}

TEST(HotkeyDispatch, mute_flips_on_each_press_and_says_the_new_state) {
  DispatchFixture f;
  f.state->hotkey_tables.action.set({{sc("Control+KeyM"), "mute"}});
  f.press("Control+KeyM");
  EXPECT_TRUE(f.state->alerts_muted_flag.load());
  f.press("Control+KeyM");
  EXPECT_FALSE(f.state->alerts_muted_flag.load());
  EXPECT_EQ(f.frames.frames(), (Frames{R"({"mute":true,"t":"control"})", R"({"mute":false,"t":"control"})"}));
  EXPECT_EQ(f.sent(), (Events{{"control", R"({"mute":true})"}, {"control", R"({"mute":false})"}}));
}

TEST(HotkeyDispatch, presses_of_mute_on_two_threads_at_once_each_flip_once) {
  DispatchFixture f;
  f.state->hotkey_tables.action.set({{sc("Control+KeyM"), "mute"}});
  constexpr int kPresses = 200;
  auto presser = [&] {
    for (int i = 0; i < kPresses; ++i) run_hotkey_action(f.runtime(), sc("Control+KeyM"));
  };
  std::thread a(presser), b(presser);
  a.join();
  b.join();
  EXPECT_FALSE(f.state->alerts_muted_flag.load());
  int on = 0, off = 0;
  for (const auto& payload : f.events.payloads("control")) (payload["mute"] == true ? on : off)++;
  EXPECT_EQ(on, kPresses);
  EXPECT_EQ(off, kPresses);
}

TEST(HotkeyDispatch, panic_mutes_and_switches_scene_and_a_second_press_unmutes_whatever_came_before) {
  DispatchFixture f;
  f.state->hotkey_tables.action.set({{sc("Control+KeyM"), "mute"}, {sc("Control+Shift+KeyP"), "panic"}});
  f.press("Control+KeyM");  // the streamer had muted alerts before the panic
  f.press("Control+Shift+KeyP");
  EXPECT_TRUE(f.state->panic_mode_flag.load());
  EXPECT_TRUE(f.state->alerts_muted_flag.load());
  f.press("Control+Shift+KeyP");
  EXPECT_FALSE(f.state->panic_mode_flag.load());
  EXPECT_FALSE(f.state->alerts_muted_flag.load());
  EXPECT_EQ(f.frames.frames(), (Frames{R"({"mute":true,"t":"control"})",
                                       R"({"mute":true,"t":"control"})", R"({"panic":true,"t":"control"})",
                                       R"({"mute":false,"t":"control"})", R"({"panic":false,"t":"control"})"}));
  EXPECT_EQ(f.sent(), (Events{{"control", R"({"mute":true})"},
                              {"control", R"({"mute":true,"panic":true})"},
                              {"control", R"({"mute":false,"panic":false})"}}));
  EXPECT_EQ(f.scene_switches, (std::vector<bool>{true, false}));
}

TEST(HotkeyDispatch, clip_replay_marker_and_skip_each_do_their_one_thing) {
  DispatchFixture f;
  f.state->hotkey_tables.action.set({{sc("F1"), "clip"}, {sc("F2"), "replay"}, {sc("F3"), "marker"},
                                     {sc("F4"), "skiptts"}});
  f.press("F1");
  EXPECT_EQ(f.clips, 1);
  // No alert has been fired in this process: nothing to send again, nothing said.
  f.press("F2");
  f.press("F3");
  f.press("F4");
  EXPECT_EQ(f.frames.frames(), (Frames{R"({"skipTts":true,"t":"control"})"}));
  EXPECT_EQ(f.sent(), (Events{{"listener", R"({"kind":"marker","marker":{"at":1700000000000,"label":"Hotkey marker",)"
                                           R"("twitch_sec":null}})"},
                              {"listener", R"({"kind":"status","text":"TTS read-out skipped"})"}}));
}

TEST(HotkeyDispatch, a_failing_press_leaves_one_crash_line_and_the_next_press_works) {
  DispatchFixture f;
  f.state->hotkey_tables.action.set({{sc("F1"), "clip"}, {sc("F3"), "marker"}, {sc("F4"), "skiptts"}});
  f.clip_fails = true;
  {
    testing::CrashLogMark mark;
    f.press("F1");
    EXPECT_EQ(mark.lines(), (std::vector<std::pair<std::string, std::string>>{
                                {"hotkey-action", "hotkey action panicked; the stream path stayed alive"}}));
  }
  {
    // Whatever escapes an action ends that press only.
    f.marker = [](const std::string&) -> json::Value { throw std::runtime_error("marker file exploded"); };
    testing::CrashLogMark mark;
    f.press("F3");
    const auto lines = mark.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (std::pair<std::string, std::string>{"hotkey-action", std::string(kHotkeyActionPanicked)}));
  }
  f.press("F4");
  EXPECT_EQ(f.frames.frames(), (Frames{R"({"skipTts":true,"t":"control"})"}));
}

TEST(HotkeyDispatch, a_counter_step_that_cannot_be_saved_shows_the_error_and_no_new_count) {
  DispatchFixture f;
  alerts::testing::write_text(f.state->data_root / "imported" / "overlays", "not a folder");
  f.state->hotkey_tables.counter.set({{sc("F9"), 1}});
  f.press("F9");
  EXPECT_TRUE(f.frames.frames().empty());
  ASSERT_EQ(f.events.events().size(), 1u);
  const auto payload = f.events.payloads("listener").at(0);
  EXPECT_EQ(payload["kind"], "error");
  EXPECT_TRUE(payload["text"].get<std::string>().starts_with("write counter.json: ")) << payload.dump();
}

// The panic press's OBS side against the OBS protocol fake.
TEST(PanicSceneSwitch, switches_to_the_privacy_or_main_scene_and_leaves_obs_alone_without_a_name) {
  auto peer = obs::testing::start_obs_fake(
      json::Value{{"scenes", json::Value::array({{{"name", "Main"}}, {{"name", "Be right back"}}})}});
  ASSERT_TRUE(peer);
  obs::testing::MemoryObs memory;
  memory.point_at(peer->port());
  memory.config.privacy_scene = "Be right back";
  memory.config.main_scene = "Main";
  const auto latest = [] { return true; };

  obs_scene_hotkey_thread(memory.shared(), true, latest);
  auto requests = obs::testing::requests_until(*peer, "SetCurrentProgramScene");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back()["data"]["sceneName"], "Be right back");
  EXPECT_EQ(memory.opens, 1);

  // A blank name: OBS is not even opened. A press overtaken by a later one sends nothing.
  memory.config.main_scene = "   ";
  memory.slot.client.reset();
  obs_scene_hotkey_thread(memory.shared(), false, latest);
  EXPECT_EQ(memory.opens, 1);
  memory.config.main_scene = "Main";
  obs_scene_hotkey_thread(memory.shared(), true, [] { return false; });
  obs_scene_hotkey_thread(memory.shared(), false, latest);
  requests = obs::testing::requests_until(*peer, "SetCurrentProgramScene");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back()["data"]["sceneName"], "Main");

  // A scene OBS refuses is dropped; the session stays open for the next user.
  memory.config.privacy_scene = "No such scene";
  obs_scene_hotkey_thread(memory.shared(), true, latest);
  EXPECT_TRUE(memory.slot.client.has_value());
}

}  // namespace
}  // namespace gc::automation
