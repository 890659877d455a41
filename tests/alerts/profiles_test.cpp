#include "alerts/profiles.hpp"

#include <gtest/gtest.h>

#include "alerts_test_support.hpp"
#include "commands/app_state.hpp"
#include "app/tts_state.hpp"
#include "common/process_state.hpp"
#include "platform/process/child_process.hpp"
#include "model/profiles.hpp"

namespace gc::alerts {
namespace {

using testing::read_text;
using testing::write_text;

struct Install {
  test::TempDir root{"gc-profiles"};
  ManualClock clock{1700000000000};
  void live(const std::string& who) {
    write_text(root / "imported" / "alerts.json", "alerts of " + who);
    write_text(root / "imported" / "media" / "clip.webm", "clip of " + who);
    write_text(root / "gc-auth.json", "token of " + who);
    write_text(root / "voices" / "v.json", "voice of " + who);
  }
  std::string snapshot() const {
    std::string out;
    for (const char* f : {"imported/alerts.json", "imported/media/clip.webm", "gc-auth.json", "voices/v.json"})
      out += std::string(f) + "=" + (std::filesystem::exists(root / f) ? read_text(root / f) : "(none)") + ";";
    return out;
  }
};

TEST(Profiles, first_profile_also_keeps_the_live_setup_as_default) {
  Install s;
  s.live("ann");
  EXPECT_EQ(create_profile(s.root.path(), "   ", std::nullopt, s.clock).error().message, "name the profile first");
  auto id = create_profile(s.root.path(), "  Bo  ", std::nullopt, s.clock);
  ASSERT_TRUE(id) << id.error().message;
  const auto list = model::list_profiles(s.root.path());
  ASSERT_EQ(list.profiles.size(), 2u);
  EXPECT_EQ(list.profiles[0].name, "Default");
  EXPECT_EQ(list.profiles[0].color, "linear-gradient(135deg,#8b5cf6,#22d3a0)");
  EXPECT_EQ(list.active, list.profiles[0].id);
  EXPECT_EQ(list.profiles[1].id, *id);
  EXPECT_EQ(list.profiles[1].name, "Bo");
  EXPECT_EQ(list.profiles[1].color, "linear-gradient(135deg,#f0556b,#f5b945)");
  EXPECT_NE(list.profiles[0].id, list.profiles[1].id) << "same clock reading, different ids";
  const auto stored = s.root / "profiles" / list.profiles[0].id;
  EXPECT_EQ(read_text(stored / "imported" / "alerts.json"), "alerts of ann");
  EXPECT_EQ(read_text(stored / "gc-auth.json"), "token of ann");
  const auto fresh = s.root / "profiles" / *id;
  EXPECT_TRUE(std::filesystem::is_directory(fresh / "imported" / "media"));
  EXPECT_TRUE(std::filesystem::is_directory(fresh / "voices"));
  EXPECT_FALSE(std::filesystem::exists(fresh / "gc-auth.json"));

  auto third = create_profile(s.root.path(), "Cy", std::string("red"), s.clock);
  ASSERT_TRUE(third);
  EXPECT_EQ(model::list_profiles(s.root.path()).profiles[2].color, "red");
}

TEST(Profiles, snapshots_leave_out_what_killed_saves_and_voice_clones_left) {
  Install s;
  s.live("ann");
  write_text(s.root / "voices" / ".clone.0123456789ab.tmp", "half a clip");
  write_text(s.root / "imported" / "alerts.json.a1b2c3d4e5f6.tmp", "half a save");
  auto id = create_profile(s.root.path(), "Bo", std::nullopt, s.clock);
  ASSERT_TRUE(id) << id.error().message;
  const auto stored = s.root / "profiles" / model::list_profiles(s.root.path()).profiles[0].id;
  EXPECT_EQ(read_text(stored / "voices" / "v.json"), "voice of ann");
  EXPECT_FALSE(std::filesystem::exists(stored / "voices" / ".clone.0123456789ab.tmp"));
  EXPECT_FALSE(std::filesystem::exists(stored / "imported" / "alerts.json.a1b2c3d4e5f6.tmp"));
}

TEST(Profiles, switching_a_then_b_then_a_restores_a_as_it_was) {
  Install s;
  s.live("ann");
  auto b = create_profile(s.root.path(), "Bo", std::nullopt, s.clock);
  ASSERT_TRUE(b);
  const std::string a = model::list_profiles(s.root.path()).active;
  const std::string ann = s.snapshot();

  ASSERT_TRUE(activate_profile(s.root.path(), *b, s.clock));
  EXPECT_EQ(model::list_profiles(s.root.path()).active, *b);
  EXPECT_FALSE(std::filesystem::exists(s.root / "gc-auth.json")) << "B never signed in";
  EXPECT_TRUE(std::filesystem::is_directory(s.root / "imported" / "media"));
  s.live("bo");
  const std::string bo = s.snapshot();

  ASSERT_TRUE(activate_profile(s.root.path(), a, s.clock));
  EXPECT_EQ(s.snapshot(), ann);
  ASSERT_TRUE(activate_profile(s.root.path(), *b, s.clock));
  EXPECT_EQ(s.snapshot(), bo);
  EXPECT_FALSE(std::filesystem::exists(s.root / "profiles" / ".switching"));
}

TEST(Profiles, switching_to_the_active_or_an_unknown_profile_changes_no_file) {
  Install s;
  s.live("ann");
  ASSERT_TRUE(create_profile(s.root.path(), "Bo", std::nullopt, s.clock));
  const auto list = model::list_profiles(s.root.path());
  const std::string before = s.snapshot() + read_text(model::profiles_path(s.root.path()));
  EXPECT_TRUE(activate_profile(s.root.path(), list.active, s.clock));
  EXPECT_EQ(activate_profile(s.root.path(), "p-nope", s.clock).error().message, "unknown profile");
  EXPECT_EQ(s.snapshot() + read_text(model::profiles_path(s.root.path())), before);
}

TEST(Profiles, a_switch_that_fails_part_way_leaves_the_previous_setup_live_and_active) {
  Install s;
  s.live("ann");
  auto b = create_profile(s.root.path(), "Bo", std::nullopt, s.clock);
  ASSERT_TRUE(b);
  write_text(s.root / "profiles" / *b / "gc-auth.json", "token of bo");
  const std::string a = model::list_profiles(s.root.path()).active;
  const std::string ann = s.snapshot();
  // The copy of B's voices fails after imported and gc-auth.json were already put in place.
  auto failing_voices = [](const std::filesystem::path& from, const std::filesystem::path& to) -> Result<void> {
    if (from.filename() == "voices") return fail("read " + from.string() + ": Input/output error");
    return copy_profile_tree(from, to);
  };
  auto r = activate_profile(s.root.path(), *b, s.clock, failing_voices);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("read ", 0), 0u) << r.error().message;
  EXPECT_EQ(model::list_profiles(s.root.path()).active, a);
  EXPECT_EQ(s.snapshot(), ann);
  EXPECT_FALSE(std::filesystem::exists(s.root / "profiles" / ".switching"));
  // The next switch starts from A's real setup, not from a mixture.
  ASSERT_TRUE(activate_profile(s.root.path(), *b, s.clock));
  EXPECT_EQ(read_text(s.root / "gc-auth.json"), "token of bo");
  ASSERT_TRUE(activate_profile(s.root.path(), a, s.clock));
  EXPECT_EQ(s.snapshot(), ann);
}

TEST(Profiles, switch_ends_the_voice_engine_even_when_the_profile_is_refused) {
  Install s;
  app::AppState state(app::AppPaths{s.root.path(), s.root / "app/tts/server.py", s.root / "chat/tiktok_helper.py"},
                      s.root / "voices");
  app::TtsState tts;
  auto engine = process::Child::spawn({.argv = {"sleep", "600"}});
  ASSERT_TRUE(engine);
  const pid_t pid = engine->pid();
  tts.hold(std::move(*engine));
  EXPECT_FALSE(switch_profile(app::live_work(state, &tts), state.data_root, "p-unknown", {}, s.clock));
  EXPECT_FALSE(tts.holds_child());
  EXPECT_FALSE(test::running(pid)) << "the engine outlived the switch";
}

TEST(Profiles, switch_stops_the_live_connections_first_and_waits_for_them) {
  Install s;
  s.live("ann");
  app::AppState state(app::AppPaths{s.root.path(), s.root / "app/tts/server.py", s.root / "chat/tiktok_helper.py"},
                      s.root / "voices");
  ASSERT_TRUE(state.bot_running_flag.try_start());
  auto feed = state.chat_feeds.start("kick");
  bool obs_dropped = false;
  LiveWork live = app::live_work(state, nullptr);
  live.drop_obs = [&] { obs_dropped = true; };
  std::thread bot([&] {
    while (!state.bot_stop_flag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.bot_running_flag.clear();
  });
  std::thread chat([&, feed]() mutable {
    while (!feed.stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    feed.running.clear();
  });
  auto r = switch_profile(live, state.data_root, "p-unknown", {}, s.clock);
  bot.join();
  chat.join();
  EXPECT_EQ(r.error().message, "unknown profile");
  EXPECT_TRUE(state.twitch_stop_flag.load());
  EXPECT_TRUE(state.spotify_stop_flag.load());
  EXPECT_TRUE(obs_dropped);

  ASSERT_TRUE(state.twitch_running_flag.try_start());
  auto stuck = switch_profile(live, state.data_root, "p-unknown", {std::chrono::milliseconds(50)}, s.clock);
  EXPECT_EQ(stuck.error().message, "the live connections did not stop in time — try again");
}

// Ids come from profiles.json, which anything can edit: an id is a folder name in `profiles` and nothing else.
TEST(Profiles, ids_that_are_not_plain_names_are_refused_before_any_folder_is_made) {
  for (const std::string& bad : std::vector<std::string>{"../../x", "..", ".hidden", "a/b", "a\\b", std::string("p\n1")}) {
    Install s;
    s.live("ann");
    const auto outside = s.root.path().parent_path() / "x";
    std::filesystem::remove_all(outside);
    // As the target of a switch.
    ASSERT_TRUE(model::save_profiles(s.root.path(), {"p1", {{"p1", "A", ""}, {bad, "Evil", ""}}}));
    auto r = activate_profile(s.root.path(), bad, s.clock);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "profile id is not a plain name: " + bad);
    // As the active profile whose setup would be stored.
    ASSERT_TRUE(model::save_profiles(s.root.path(), {bad, {{"p1", "A", ""}, {bad, "Evil", ""}}}));
    r = activate_profile(s.root.path(), "p1", s.clock);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "profile id is not a plain name: " + bad);
    EXPECT_EQ(snapshot_profile(s.root.path(), bad).error().message, "profile id is not a plain name: " + bad);
    EXPECT_FALSE(std::filesystem::exists(outside)) << bad;
    EXPECT_EQ(read_text(s.root / "imported" / "alerts.json"), "alerts of ann") << bad;
    EXPECT_FALSE(std::filesystem::exists(s.root / "profiles" / ".switching")) << bad;
  }
  for (std::string_view good : {"p1700000000000000000", "p0", "Default-2", "a.b"})
    EXPECT_TRUE(is_plain_profile_id(good)) << good;
}

// Open overlays hold the designs they read; after a switch they must read the new profile's.
TEST(Profiles, a_switch_has_open_overlays_reload_the_new_profiles_alerts) {
  Install s;
  s.live("ann");
  auto b = create_profile(s.root.path(), "Bo", std::nullopt, s.clock);
  ASSERT_TRUE(b);
  write_text(s.root / "profiles" / *b / "imported" / "alerts.json", "alerts of bo");
  app::AppState state(app::AppPaths{s.root.path(), s.root / "app/tts/server.py", s.root / "chat/tiktok_helper.py"},
                      s.root / "voices");
  // Reads the file as the reload frame goes out, which is what an overlay told to reload would read.
  struct ReadOnReload final : server::FrameSink {
    const std::filesystem::path file;
    std::string alerts_when_told;
    explicit ReadOnReload(std::filesystem::path f) : file(std::move(f)) {}
    void publish_hub_frame(std::string_view frame) override {
      if (frame == R"({"reload":"alerts","t":"control"})") alerts_when_told = read_text(file);
    }
  } frames(s.root / "imported" / "alerts.json");
  auto r = switch_profile(app::live_work(state, nullptr), state.data_root, *b, {}, s.clock, frames);
  const std::string& alerts_when_told = frames.alerts_when_told;
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(alerts_when_told, "alerts of bo");
}

}  // namespace
}  // namespace gc::alerts
