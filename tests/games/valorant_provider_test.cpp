// The provider's schedule on simulated time, its files, its dashboard event and its merge into the overlay
// configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "alerts/overlay_config.hpp"
#include "app/dashboard_events.hpp"
#include "base/files.hpp"
#include "games/valorant_provider.hpp"
#include "games/valorant_rank.hpp"

namespace gc::games {
namespace {

using json::Value;

// Simulated time: sleeping moves it on; actions run once their time has come; the loop is stopped at `end`. Wall
// time follows it, so the stamps in the files say when they were written.
struct SimulatedTime final : Clock {
  // Added to the simulated time to form the wall clock, so a stamp minus kBase is the simulated
  // millisecond at which it was taken.
  static constexpr std::int64_t kBase = 1'700'000'000'000;
  // Mutable, like the members below, because sleep_for is const in Clock and still has to move
  // time on.
  mutable std::int64_t now = 0;
  std::int64_t end = 0;
  mutable std::vector<std::int64_t> sleeps;
  // Keyed by due time, which keeps the earliest first; a multimap lets several actions share one
  // moment.
  mutable std::multimap<std::int64_t, std::function<void()>> actions;
  // The flags live with the clock so that sleep_for can stop the loop. The same object must be the
  // one handed to the loop.
  mutable ValorantProviderFlags flags;

  [[nodiscard]] std::int64_t unix_ms() const override { return kBase + now; }
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now));
  }
  // Time jumps by the whole duration before the actions run, so an action due in the middle of a
  // sleep sees the time at its end. With steps of 250 ms that is at most 249 ms late.
  void sleep_for(std::chrono::milliseconds d) const override {
    const std::int64_t ms = d.count();
    sleeps.push_back(ms);
    now += ms;
    while (!actions.empty() && actions.begin()->first <= now) {
      // Taken out of the map before it runs: an action that adds an earlier one would otherwise
      // have that one erased in its place.
      auto action = std::move(actions.begin()->second);
      actions.erase(actions.begin());
      action();
    }
    // Stopping depends on the loop sleeping. One that never slept, or slept for zero, would keep
    // the time still and run forever.
    if (now >= end) flags.stop.store(true);
  }
};

class ValorantProvider : public ::testing::Test {
 protected:
  // Each test gets a directory under its own name, emptied first so files from an earlier run
  // can't pass for new ones. One test also calls this again between its rows.
  void SetUp() override {
    root_ = std::filesystem::path(::testing::TempDir()) /
            ("valorant-provider-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "imported");
  }

  // Runs the loop until `end` with a check that answers from `answer` and records when it ran.
  void run(std::int64_t end, std::function<Result<Value>(std::int64_t now)> answer) {
    time_.end = end;
    valorant_provider_loop(
        root_, time_.flags,
        [&](const ValorantProviderSettings& s) {
          // Noted before the answer is made, so failed checks are listed as well.
          checks_.push_back(time_.now);
          shards_.push_back(s.shard.value_or(""));
          return answer(time_.now);
        },
        time_);
  }

  std::vector<Value> statuses() const { return events_.payloads("valorant-provider"); }
  // Gives null when the file can't be read. A file that exists must hold valid JSON, as the parse
  // result is dereferenced unchecked.
  Value status_file() const {
    auto text = read_file(root_ / "imported" / "valorant-provider-status.json");
    return text ? *json::json_from_text(*text) : Value();
  }
  // The stream closes within the statement, so the text is complete before the loop starts
  // reading.
  void write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }

  // Tier 13 reads as "Gold 2". The measuring time is fixed at 1000, far from any simulated stamp,
  // so a test can tell it from the time of a check.
  static Result<Value> live(std::int64_t rr) {
    return rank_snapshot_from_mmr(Value{{"rr", rr}, {"CompetitiveTier", 13}}, "Nova", "EUW", 1000);
  }

  std::filesystem::path root_;
  SimulatedTime time_;
  static constexpr std::int64_t kBase = SimulatedTime::kBase;
  // It isn't passed to the loop, yet statuses() reads the published events from it, so it has to
  // exist while the loop runs.
  app::RecordingDashboardSink events_;
  std::vector<std::int64_t> checks_;
  std::vector<std::string> shards_;
};

// Four checks fail with the same note and only the first is written, which is why checkedAt stays
// at the start of simulated time.
TEST_F(ValorantProvider, a_closed_riot_client_is_written_once_and_retried_every_15_seconds) {
  run(50'000, [](std::int64_t) { return Result<Value>(fail(std::string(kLockfileMissing))); });
  EXPECT_EQ(checks_, (std::vector<std::int64_t>{0, 15'000, 30'000, 45'000}));
  ASSERT_EQ(statuses().size(), 1u);
  const Value s = status_file();
  EXPECT_EQ(s["status"], "offline");
  EXPECT_EQ(s["providerStatus"], "offline");
  EXPECT_EQ(s["note"], kLockfileMissing);
  EXPECT_EQ(s["enabled"], true);
  EXPECT_EQ(s["rank"], "Unrated");
  EXPECT_EQ(s["checkedAt"], kBase);
  EXPECT_EQ(s, statuses()[0]);
  // The overlay follows the status write.
  EXPECT_EQ(alerts::get_overlay_config(root_, "valorant-rr")["providerStatus"], "offline");
  // The loop gives the running flag back when it returns, so another one could be started.
  EXPECT_FALSE(time_.flags.running.is_running());
}

TEST_F(ValorantProvider, live_checks_every_30_seconds_keep_the_overlays_own_keys) {
  // "hidden" and "accent" belong to the overlay and must survive; "player" and "rr" are the
  // provider's and must be replaced.
  write("imported/overlays/valorant-rr.json", R"({"hidden":true,"accent":"#ff4655","player":"Old","rr":12})");
  run(65'000, [](std::int64_t) { return live(64); });
  EXPECT_EQ(checks_, (std::vector<std::int64_t>{0, 30'000, 60'000}));
  // Successful checks are written each time, even with identical values, unlike repeated failures.
  EXPECT_EQ(statuses().size(), 3u);
  const Value config = alerts::get_overlay_config(root_, "valorant-rr");
  EXPECT_EQ(config["hidden"], true);
  EXPECT_EQ(config["accent"], "#ff4655");
  EXPECT_EQ(config["player"], "Nova");
  EXPECT_EQ(config["rank"], "Gold 2");
  EXPECT_EQ(config["rr"], 64);
  // These two keys describe the provider's status and are kept out of the overlay's configuration.
  EXPECT_FALSE(config.contains("enabled"));
  EXPECT_FALSE(config.contains("statusCheckedAt"));
}

// The dashboard's merge and the provider's both read, change and write the one file: neither may undo the other.
TEST_F(ValorantProvider, its_merge_waits_for_another_writer_of_the_configuration) {
  write("imported/overlays/valorant-rr.json", R"({"accent":"#111111"})");
  const Value snapshot = live(64).value();
  // Declared outside the block on purpose. The destructor of a future from std::async waits for
  // its task, so inside the block a failed assertion would wait for the provider while still
  // holding the lock it needs.
  std::future<void> provider;
  {
    auto held = alerts::lock_overlay_config("valorant-rr");
    // Read before the provider starts, so this copy has no "rr" or "player". Writing it back would
    // wipe out a merge that had slipped in between.
    Value edited = alerts::get_overlay_config(root_, "valorant-rr");
    provider = std::async(std::launch::async, [&] { write_valorant_provider_status(root_, snapshot, time_); });
    // An unlocked merge lands within this time and is then overwritten below; a locked one is still waiting.
    EXPECT_EQ(provider.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    edited["accent"] = "#ff4655";
    ASSERT_TRUE(alerts::write_overlay_config(root_, "valorant-rr", edited));
  }
  // The lock is free by now. The provider must read the file afresh after getting it, or the new
  // accent would be lost.
  provider.get();
  const Value config = alerts::get_overlay_config(root_, "valorant-rr");
  EXPECT_EQ(config["accent"], "#ff4655");
  EXPECT_EQ(config["rr"], 64);
  EXPECT_EQ(config["player"], "Nova");
}

// The success at 0 sets the next check 30 seconds later; the failure there shortens the wait to
// 15, which gives 45,000. The two failures have different notes, so both are written, each with
// the rank of the first check.
TEST_F(ValorantProvider, a_failure_after_a_success_keeps_the_last_rank_and_each_new_note_is_written) {
  run(50'000, [](std::int64_t now) -> Result<Value> {
    if (now == 0) return live(80);
    if (now < 45'000) return fail("Riot Client local request failed: https://127.0.0.1:5: Connection Failed: refused");
    return fail("Riot MMR returned an out-of-range competitive RR");
  });
  EXPECT_EQ(checks_, (std::vector<std::int64_t>{0, 30'000, 45'000}));
  const auto s = statuses();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]["providerStatus"], "live");
  for (const auto& offline : {s[1], s[2]}) {
    EXPECT_EQ(offline["providerStatus"], "offline");
    EXPECT_EQ(offline["player"], "Nova");
    EXPECT_EQ(offline["rank"], "Gold 2");
    EXPECT_EQ(offline["rr"], 80);
    EXPECT_EQ(offline["updatedAt"], 1000);  // when the values were measured, not when the check failed
  }
  EXPECT_EQ(s[2]["note"], "Riot MMR returned an out-of-range competitive RR");
}

// Pausing is itself a status and is written once, but it must not create an overlay file or run a
// check.
TEST_F(ValorantProvider, paused_at_start_writes_once_touches_no_overlay_and_does_not_spin) {
  write("imported/valorant-provider.json", R"({"enabled":false})");
  time_.actions.emplace(3'000, [this] { time_.flags.refresh.store(true); });  // taken and dropped while paused
  run(10'000, [](std::int64_t) { return live(1); });
  EXPECT_TRUE(checks_.empty());
  ASSERT_EQ(statuses().size(), 1u);
  EXPECT_EQ(statuses()[0]["providerStatus"], "paused");
  EXPECT_EQ(statuses()[0]["enabled"], false);
  EXPECT_EQ(statuses()[0]["note"], "Automatic local Riot updates are paused in Glowcast");
  EXPECT_FALSE(std::filesystem::exists(alerts::overlays_dir(root_) / "valorant-rr.json"));
  EXPECT_FALSE(time_.flags.refresh.load());
  EXPECT_LE(time_.sleeps.size(), 41u);  // a round a second, in steps of 250 ms
  // A sleep of zero would leave simulated time where it is, which on a real clock means a busy
  // loop.
  for (auto ms : time_.sleeps) EXPECT_GT(ms, 0);
}

TEST_F(ValorantProvider, pausing_and_resuming_take_effect_within_half_a_second) {
  // A failing ASSERT inside the lambda leaves only the lambda; the test records the failure and
  // carries on.
  time_.actions.emplace(5'000, [this] { ASSERT_TRUE(valorant_provider_set_enabled(root_, time_.flags.refresh, false)); });
  time_.actions.emplace(20'000, [this] { ASSERT_TRUE(valorant_provider_set_enabled(root_, time_.flags.refresh, true)); });
  run(25'000, [](std::int64_t) { return Result<Value>(fail(std::string(kLockfileMissing))); });
  // The first check fails at 0 and its retry falls within the pause from 5,000 to 20,000. It is
  // not made up for separately: resuming leads to a single check.
  ASSERT_EQ(checks_.size(), 2u);  // none while paused, though the retry was due at 15 s
  EXPECT_GE(checks_[1], 20'000);
  EXPECT_LE(checks_[1], 20'500);
  const auto s = statuses();
  ASSERT_EQ(s.size(), 3u);  // offline, paused, and the same offline note again after the pause
  EXPECT_EQ(s[1]["providerStatus"], "paused");
  EXPECT_LE(s[1]["statusCheckedAt"].get<std::int64_t>() - kBase, 5'500);
  EXPECT_EQ(s[2]["providerStatus"], "offline");
  EXPECT_EQ(s[2]["note"], kLockfileMissing);
  for (auto ms : time_.sleeps) EXPECT_GT(ms, 0);
}

// Without the refresh the second check would come at 30,000. With it the second falls between
// 10,000 and 10,250 and the third 30 seconds after that, still before the end at 45,000.
TEST_F(ValorantProvider, a_refresh_checks_within_250_ms_and_the_next_deadline_counts_from_it) {
  time_.actions.emplace(10'000, [this] { time_.flags.refresh.store(true); });
  run(45'000, [](std::int64_t) { return live(50); });
  ASSERT_EQ(checks_.size(), 3u);
  EXPECT_GE(checks_[1], 10'000);
  EXPECT_LE(checks_[1], 10'250);
  EXPECT_EQ(checks_[2], checks_[1] + 30'000);
}

TEST_F(ValorantProvider, a_long_error_becomes_a_short_clean_note) {
  std::string error = "first line\r\nsecond line\n";
  error += std::string(300, 'x');
  run(1'000, [&](std::int64_t) { return Result<Value>(fail(error)); });
  const std::string note = status_file()["note"];
  // The two lines are 10 and 11 characters long and are joined without a blank, since line breaks
  // are dropped. That leaves 159 of the limit of 180 for the x's.
  EXPECT_EQ(note, ("first linesecond line" + std::string(180 - 21, 'x')));
}

// An array can't take named keys, so the merge has to start from an empty object instead of
// failing.
TEST_F(ValorantProvider, an_overlay_file_holding_an_array_becomes_an_object) {
  write("imported/overlays/valorant-rr.json", "[1,2]");
  run(1'000, [](std::int64_t) { return live(5); });
  const Value config = alerts::get_overlay_config(root_, "valorant-rr");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["rr"], 5);
}

// When the first check fails there is no rank from this run, and the stored overlay may fill in. A
// blank player, an RR of 250 or a fractional 57.5 rules it out as a whole, leaving the player
// empty.
TEST_F(ValorantProvider, the_stored_overlay_is_the_last_good_rank_only_when_usable) {
  const std::vector<std::pair<std::string, const char*>> cases = {
      {R"({"player":"   ","rr":50,"rank":"Gold 1"})", ""},
      {R"({"player":"Nova","rr":250,"rank":"Gold 1"})", ""},
      {R"({"player":"Nova","rr":57.5,"rank":"Gold 1"})", ""},
      {R"({"player":"Nova","rr":57,"rank":"Gold 1","note":"old"})", "Nova"},
  };
  for (const auto& [stored, player] : cases) {
    SCOPED_TRACE(stored);
    // Empties the directory again. Together with the new clock below this gives each row a fresh
    // start; otherwise the stop flag of the previous row would still be set.
    SetUp();
    write("imported/overlays/valorant-rr.json", stored);
    time_ = {};
    run(1'000, [](std::int64_t) { return Result<Value>(fail(std::string(kLockfileMissing))); });
    EXPECT_EQ(status_file()["player"], player);
    // The stored "old" note is not carried over with the rank.
    EXPECT_EQ(status_file()["note"], kLockfileMissing);
  }
}

// The loop starts paused and is enabled at 2,000, leaving room for one check. The region stays
// "EU" in the file, while the check receives it as the shard "eu".
TEST_F(ValorantProvider, settings_keep_their_other_keys_and_name_the_shard) {
  write("imported/valorant-provider.json", R"({"enabled":false,"region":"EU"})");
  time_.actions.emplace(2'000, [this] { ASSERT_TRUE(valorant_provider_set_enabled(root_, time_.flags.refresh, true)); });
  run(3'000, [](std::int64_t) { return live(5); });
  EXPECT_EQ(*read_file(root_ / "imported" / "valorant-provider.json"), "{\n  \"enabled\": true,\n  \"region\": \"EU\"\n}");
  ASSERT_EQ(shards_.size(), 1u);
  EXPECT_EQ(shards_[0], "eu");
}

// With no status file the record is built on the spot, and "enabled" comes from the settings file.
// Once a status file exists its content is returned as it stands, with no defaults added.
TEST_F(ValorantProvider, status_without_a_file_is_the_starting_record) {
  write("imported/valorant-provider.json", R"({"enabled":false})");
  EXPECT_EQ(json::write_json_compact(valorant_provider_status(root_)),
            R"({"enabled":false,"note":"Checking for the local Riot Client","provider":"glowcast",)"
            R"("providerStatus":"starting","source":"Glowcast - local Riot Client","status":"updating",)"
            R"("t":"valorant_rr","updatedAt":0})");
  write("imported/valorant-provider-status.json", R"({"anything":[1]})");
  EXPECT_EQ(json::write_json_compact(valorant_provider_status(root_)), R"({"anything":[1]})");
}

TEST_F(ValorantProvider, a_second_loop_on_the_same_running_flag_returns_at_once) {
  // Claims the flag as a first loop would. The second must then return without a check or even a
  // sleep, or two loops would write the same files.
  ASSERT_TRUE(time_.flags.running.try_start());
  run(60'000, [](std::int64_t) { return live(5); });
  EXPECT_TRUE(checks_.empty());
  EXPECT_TRUE(time_.sleeps.empty());
}

}  // namespace
}  // namespace gc::games
