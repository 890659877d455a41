// A profile switch killed (SIGKILL, in a child process) at every point where it can be cut short, then the
// start-up's completion and one more switch: one whole profile is live and every stored profile is whole, byte
// for byte, whatever the point.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "alerts/profiles.hpp"
#include "alerts_test_support.hpp"
#include "model/profiles.hpp"

namespace gc::alerts {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Every file (its bytes) and folder ("<folder>") below `root`, by relative path; empty when `root` is missing.
using Tree = std::map<std::string, std::string>;
Tree read_tree(const fs::path& root) {
  Tree out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    out[rel] = it->is_directory() ? std::string("<folder>") : read_text(it->path());
  }
  return out;
}

// The three live items of a data root as one tree.
Tree live_tree(const fs::path& root) {
  Tree out;
  for (const char* item : {"imported", "voices"})
    for (auto& [rel, bytes] : read_tree(root / item)) out[std::string(item) + "/" + rel] = bytes;
  for (const char* item : {"imported", "voices"})
    if (fs::is_directory(root / item)) out[item] = "<folder>";
  if (fs::exists(root / "gc-auth.json")) out["gc-auth.json"] = read_text(root / "gc-auth.json");
  return out;
}

const std::string kBinary("\x00\x01\xff\xfe\r\n\x1a", 7);

// A: active, its live setup newer than its stored copy. B: never signed in. C: not part of the switch at all.
struct Installation {
  test::TempDir dir{"gc-switch-kill"};
  fs::path root() const { return dir.path(); }
  void make() {
    write_text(root() / "imported" / "alerts.json", "A live alerts");
    write_text(root() / "imported" / "media" / "clip.webm", "A live clip" + kBinary);
    write_text(root() / "imported" / "overlays" / "goals.json", "{\"target\":7}");
    write_text(root() / "gc-auth.json", "A live token");
    write_text(root() / "voices" / "v.json", "A live voice");
    fs::create_directories(root() / "imported" / "empty");
    write_text(root() / "profiles" / "pA" / "imported" / "alerts.json", "A stored alerts (older)");
    write_text(root() / "profiles" / "pA" / "gc-auth.json", "A stored token (older)");
    write_text(root() / "profiles" / "pA" / "voices" / "v.json", "A stored voice (older)");
    write_text(root() / "profiles" / "pB" / "imported" / "alerts.json", "B alerts");
    write_text(root() / "profiles" / "pB" / "imported" / "media" / "b.png", "B picture" + kBinary);
    write_text(root() / "profiles" / "pB" / "voices" / "w.json", "B voice");
    write_text(root() / "profiles" / "pC" / "imported" / "alerts.json", "C alerts");
    write_text(root() / "profiles" / "pC" / "gc-auth.json", "C token");
    model::Profiles list{"pA", {{"pA", "A", ""}, {"pB", "B", ""}, {"pC", "C", ""}}};
    ASSERT_TRUE(model::save_profiles(root(), list));
  }
};

// Runs the switch to `to` in a child process that is killed at its `kill_at`-th point (never when 0). True when
// the child was killed, false when the switch ran to its end.
bool switch_killed_at(const fs::path& root, const std::string& to, int kill_at) {
  const pid_t child = ::fork();
  if (child == 0) {
    int reached = 0;
    auto r = activate_profile(root, to, system_clock(), {}, [&](std::string_view) {
      if (++reached == kill_at) ::raise(SIGKILL);
    });
    ::_exit(r ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the switch itself failed, status " << status;
  return false;
}

TEST(ProfileSwitchKill, a_kill_at_any_point_leaves_one_whole_profile_live_and_every_stored_profile_whole) {
  Installation original;
  original.make();
  const Tree a_live = live_tree(original.root());
  const Tree a_stored_old = read_tree(original.root() / "profiles" / "pA");
  const Tree b_stored = read_tree(original.root() / "profiles" / "pB");
  const Tree c_stored = read_tree(original.root() / "profiles" / "pC");
  // B's live setup: its stored items, with no sign-in record (B never signed in).
  Tree b_live = b_stored;

  int kills = 0;
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE("killed at point " + std::to_string(kill_at));
    Installation s;
    s.make();
    const bool killed = switch_killed_at(s.root(), "pB", kill_at);
    if (killed) ++kills;

    // The next start-up.
    auto completed = complete_profile_switch(s.root());
    ASSERT_TRUE(completed) << completed.error().message;
    EXPECT_FALSE(fs::exists(s.root() / "profiles" / ".switch"));
    EXPECT_FALSE(fs::exists(s.root() / "profiles" / ".switching"));
    const std::string active = model::list_profiles(s.root()).active;
    const Tree a_now = read_tree(s.root() / "profiles" / "pA");
    if (active == "pA") {
      EXPECT_EQ(live_tree(s.root()), a_live);
      EXPECT_TRUE(a_now == a_stored_old || a_now == a_live) << "A's stored copy is torn";
    } else {
      ASSERT_EQ(active, "pB");
      EXPECT_EQ(live_tree(s.root()), b_live);
      EXPECT_EQ(a_now, a_live) << "A's live setup was stored before it was retired";
    }
    EXPECT_EQ(read_tree(s.root() / "profiles" / "pB"), b_stored);
    EXPECT_EQ(read_tree(s.root() / "profiles" / "pC"), c_stored);

    // And the streamer switches again, to the other one.
    const std::string other = active == "pA" ? "pB" : "pA";
    auto again = activate_profile(s.root(), other);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(model::list_profiles(s.root()).active, other);
    EXPECT_EQ(live_tree(s.root()), other == "pA" ? a_live : b_live);
    EXPECT_EQ(read_tree(s.root() / "profiles" / "pA"), a_live);
    EXPECT_EQ(read_tree(s.root() / "profiles" / "pB"), b_stored);
    EXPECT_EQ(read_tree(s.root() / "profiles" / "pC"), c_stored);
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(s.root() / "profiles")) folders.push_back(entry.path().filename());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"pA", "pB", "pC"}));
    if (!killed) break;
    ASSERT_LT(kill_at, 500) << "the switch never ran to its end";
  }
  // Every copied file, journal write and rename was a point: far more than a handful.
  EXPECT_GT(kills, 20);
  EXPECT_EQ(a_stored_old.empty(), false);
}

// A kill at start-up itself, while it completes a switch, is completed by the start-up after it.
TEST(ProfileSwitchKill, a_kill_while_start_up_completes_a_switch_is_completed_by_the_next_start_up) {
  Installation original;
  original.make();
  const Tree a_live = live_tree(original.root());
  const Tree b_stored = read_tree(original.root() / "profiles" / "pB");
  for (int recovery_kill = 1;; ++recovery_kill) {
    SCOPED_TRACE("start-up killed at point " + std::to_string(recovery_kill));
    Installation s;
    s.make();
    // Killed just after the renames began: the journal names the first rename.
    int first_rename = 0;
    {
      Installation probe_run;
      probe_run.make();
      std::vector<std::string> points;
      ASSERT_TRUE(activate_profile(probe_run.root(), "pB", system_clock(), {},
                                   [&](std::string_view p) { points.emplace_back(p); }));
      const auto at = std::find(points.begin(), points.end(), "journal keep old copy");
      ASSERT_NE(at, points.end());
      first_rename = static_cast<int>(at - points.begin()) + 1;
    }
    ASSERT_TRUE(switch_killed_at(s.root(), "pB", first_rename));
    const pid_t child = ::fork();
    if (child == 0) {
      int reached = 0;
      auto r = complete_profile_switch(s.root(), system_clock(), [&](std::string_view) {
        if (++reached == recovery_kill) ::raise(SIGKILL);
      });
      ::_exit(r ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool killed = WIFSIGNALED(status);
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    ASSERT_TRUE(complete_profile_switch(s.root()));
    EXPECT_EQ(model::list_profiles(s.root()).active, "pB");
    EXPECT_EQ(live_tree(s.root()), b_stored);
    EXPECT_EQ(read_tree(s.root() / "profiles" / "pA"), a_live);
    EXPECT_EQ(read_tree(s.root() / "profiles" / "pB"), b_stored);
    EXPECT_FALSE(fs::exists(s.root() / "profiles" / ".switching"));
    if (!killed) break;
    ASSERT_LT(recovery_kill, 200);
  }
}

// An empty live folder made before the completion (as start-up's folder set-up would) does not hide the profile's.
TEST(ProfileSwitchKill, a_live_folder_made_meanwhile_gives_way_to_the_profiles_own) {
  Installation s;
  s.make();
  const Tree b_stored = read_tree(s.root() / "profiles" / "pB");
  std::vector<std::string> points;
  {
    Installation probe_run;
    probe_run.make();
    ASSERT_TRUE(activate_profile(probe_run.root(), "pB", system_clock(), {},
                                 [&](std::string_view p) { points.emplace_back(p); }));
  }
  const auto at = std::find(points.begin(), points.end(), "retire imported");
  ASSERT_NE(at, points.end());
  ASSERT_TRUE(switch_killed_at(s.root(), "pB", static_cast<int>(at - points.begin()) + 1));
  ASSERT_FALSE(fs::exists(s.root() / "imported"));
  fs::create_directories(s.root() / "imported" / "media");
  ASSERT_TRUE(complete_profile_switch(s.root()));
  EXPECT_EQ(live_tree(s.root()), b_stored);
}

// What an older version left behind (live folders moved into profiles/.switching, no journal) may be the only copy
// of a setup: it is kept aside, not deleted, and switching goes on.
TEST(ProfileSwitchKill, a_waiting_room_without_a_journal_is_kept_aside) {
  Installation s;
  s.make();
  write_text(s.root() / "profiles" / ".switching" / "imported" / "alerts.json", "only copy");
  ASSERT_TRUE(complete_profile_switch(s.root(), ManualClock(1700000000123)));
  EXPECT_EQ(read_text(s.root() / "profiles" / ".switching-kept-1700000000123" / "imported" / "alerts.json"),
            "only copy");
  EXPECT_FALSE(fs::exists(s.root() / "profiles" / ".switching"));
  ASSERT_TRUE(activate_profile(s.root(), "pB"));
  EXPECT_EQ(read_text(s.root() / "imported" / "alerts.json"), "B alerts");
}

}  // namespace
}  // namespace gc::alerts
