#pragma once
// AppState: the one shared state of the running application. Start-up builds it once, after the data root is known,
// and registers it; commands receive it from the registry, workers receive copies of the members they need (a path,
// a pair of flags, a list). It holds no logic: paths, shared atomic flags and individually locked members.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/data_root.hpp"
#include "base/json.hpp"
#include "model/capture.hpp"
#include "model/rules.hpp"
#include "obs/obs_session.hpp"
#include "platform/hotkeys/shortcut.hpp"

namespace gc::app {

// A shared atomic boolean: copies refer to the same flag, so a worker keeps its own reference after the command
// that started it has returned. Starts false.
class Flag {
 public:
  Flag() : value_(std::make_shared<std::atomic<bool>>(false)) {}

  bool load() const { return value_->load(); }
  void store(bool v) { value_->store(v); }
  // Stores the value and returns the one it replaced, in one atomic step (a request taken exactly once).
  bool exchange(bool v) { return value_->exchange(v); }
  // Flips the flag in one atomic step and returns the new value.
  bool toggle() {
    bool old = value_->load();
    while (!value_->compare_exchange_weak(old, !old)) {
    }
    return !old;
  }
  bool same_as(const Flag& other) const { return value_ == other.value_; }

 private:
  std::shared_ptr<std::atomic<bool>> value_;
};

// The running flag of a job that must not run twice. Starting is one compare-exchange from false to true, so two
// racing starters cannot both win; the job's thread clears it when it ends.
class RunningFlag {
 public:
  // True when this call moved the flag from false to true: the caller owns the start and must clear it later.
  [[nodiscard]] bool try_start() {
    bool expected = false;
    return value_->compare_exchange_strong(expected, true);
  }
  void clear() { value_->store(false); }
  bool is_running() const { return value_->load(); }
  bool same_as(const RunningFlag& other) const { return value_ == other.value_; }

 private:
  std::shared_ptr<std::atomic<bool>> value_ = std::make_shared<std::atomic<bool>>(false);
};

// A member with a mutex of its own. Holders take it, copy or replace what they need and let go.
template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// Stop and running flags of one chat or donation feed.
struct FeedFlags {
  Flag stop;
  RunningFlag running;
};

// Feed registry: lower-case platform or provider name -> the flags of its current feed. Starting a feed puts in a
// fresh pair (stop false, running true) and raises the stop flag of the pair it replaces. Entries are never removed.
class FeedRegistry {
 public:
  FeedFlags start(const std::string& name);
  std::optional<FeedFlags> find(const std::string& name) const;
  // Raises the stop flag of the named feed; false when there is none.
  bool stop(const std::string& name);
  // Raises every stop flag (profile switch).
  void stop_all();
  bool running(const std::string& name) const;
  // True while any registered feed still runs (a profile switch waits for all of them).
  bool any_running() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FeedFlags> feeds_;
};

// The hotkey worker's wake-up: a rebuild-pending and a stop boolean under one lock, with a condition variable.
struct HotkeyRebuildSignal {
  std::mutex mutex;
  std::condition_variable wake;
  bool rebuild_pending = false;
  bool stop = false;

  void request_rebuild();
  void request_stop();
};

// One global shortcut bound to a target: a counter step, an action name or a sound id.
template <class Target>
struct HotkeyEntry {
  platform::hotkeys::Shortcut shortcut;
  Target target;
};

// The four hotkey tables, each behind its own lock; nobody holds two at once. Entries keep their setter's order
// and are not deduplicated: a press takes the first match, tables in this order.
struct HotkeyTables {
  Locked<std::vector<HotkeyEntry<std::int64_t>>> counter;  // delta
  Locked<std::vector<HotkeyEntry<std::int64_t>>> chest;    // delta
  Locked<std::vector<HotkeyEntry<std::string>>> action;    // "mute", "replay", "clip", "panic", "marker", "skiptts"
  Locked<std::vector<HotkeyEntry<std::string>>> sound;     // Sound id
};

// The chest watch's status before the watch first runs.
json::Value initial_chest_watch_status();

struct AppState {
  // From the three resolved paths, the voices folder and the rules loaded at start-up; every other member starts
  // at its initial value.
  AppState(AppPaths paths, std::filesystem::path voices_dir, std::vector<model::Rule> rules = {});
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path data_root;
  const std::filesystem::path tts_server_script;
  const std::filesystem::path tiktok_helper_script;
  const std::filesystem::path voices_dir;

  Flag twitch_stop_flag;
  RunningFlag twitch_running_flag;

  FeedRegistry chat_feeds;
  FeedRegistry donation_feeds;

  Flag chest_watch_stop_flag;
  RunningFlag chest_watch_running_flag;
  Locked<json::Value> chest_watch_status{initial_chest_watch_status()};
  Locked<std::optional<json::Value>> chest_watch_frame;

  std::shared_ptr<HotkeyRebuildSignal> hotkey_rebuild_signal = std::make_shared<HotkeyRebuildSignal>();
  HotkeyTables hotkey_tables;

  Flag alerts_muted_flag;
  Flag panic_mode_flag;

  Flag bot_stop_flag;
  RunningFlag bot_running_flag;

  Flag spotify_stop_flag;
  RunningFlag spotify_running_flag;

  Flag smtc_stop_flag;
  RunningFlag smtc_running_flag;
  // Why the media-session watcher's last round failed; empty once a round reads. The card asks for it when it
  // opens, so a dashboard opened late still learns why auto-detect shows nothing.
  std::shared_ptr<Locked<std::string>> smtc_last_error = std::make_shared<Locked<std::string>>();

  Flag input_stop_flag;
  RunningFlag input_running_flag;

  Flag audio_meter_stop_flag;
  RunningFlag audio_meter_running_flag;
  std::shared_ptr<Locked<std::vector<std::string>>> audio_meter_targets =
      std::make_shared<Locked<std::vector<std::string>>>();

  // The one OBS session of the program, opened on demand; its lock is held for a whole conversation with OBS.
  obs::ObsSlot obs_client;

  // The latest replay-clip attempt. Its lock is never held together with the OBS connection's.
  Locked<model::CaptureSession> capture_session;

  // The automation rules in memory. Holders may keep it while rules run; code holding the OBS connection must not
  // wait for it.
  Locked<std::vector<model::Rule>> rule_list;

  // User name -> monotonic time of that user's last power-up read-out.
  Locked<std::map<std::string, std::chrono::steady_clock::time_point>> power_tts_cooldowns;

  Flag valorant_stop_flag;
  Flag valorant_refresh_flag;
  RunningFlag valorant_running_flag;
};

}  // namespace gc::app
