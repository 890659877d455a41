/*
 * Implements the feed registry, the hotkey wake-up signal and the start values of the shared
 * state. The registry hands out flag pairs whose copies share the same atomics, so a stop flag
 * raised here reaches the worker holding its own copy. Stopping is only a request and does not
 * wait; the running flags tell whether a feed has ended. The registry's mutex protects the map of
 * pairs, while the flags themselves are atomic.
 */
#include "app/app_state.hpp"

#include <algorithm>

namespace gc::app {

FeedFlags FeedRegistry::start(const std::string& name) {
  FeedFlags fresh;
  (void)fresh.running.try_start();  // a brand-new flag: always wins
  std::lock_guard lock(mutex_);
  auto [it, inserted] = feeds_.try_emplace(name, fresh);
  if (!inserted) {
    // The old stop flag must be raised before the assignment; afterwards the entry refers to the
    // fresh pair and the replaced worker could no longer be told to stop through it.
    it->second.stop.store(true);
    it->second = fresh;
  }
  return fresh;
}

std::optional<FeedFlags> FeedRegistry::find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(name);
  if (it == feeds_.end()) return std::nullopt;
  return it->second;
}

bool FeedRegistry::stop(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(name);
  if (it == feeds_.end()) return false;
  it->second.stop.store(true);
  return true;
}

void FeedRegistry::stop_all() {
  std::lock_guard lock(mutex_);
  for (auto& [name, flags] : feeds_) flags.stop.store(true);
}

bool FeedRegistry::any_running() const {
  std::lock_guard lock(mutex_);
  return std::any_of(feeds_.begin(), feeds_.end(), [](const auto& f) { return f.second.running.is_running(); });
}

bool FeedRegistry::running(const std::string& name) const {
  // Must not lock here: find takes the same mutex, which is not recursive.
  auto flags = find(name);
  return flags && flags->running.is_running();
}

void HotkeyRebuildSignal::request_rebuild() {
  {
    // Changing the boolean under the mutex keeps a waiter from missing the wake-up between testing
    // it and going to sleep. Notifying after the unlock spares the woken thread a wait for the
    // lock.
    std::lock_guard lock(mutex);
    rebuild_pending = true;
  }
  wake.notify_all();
}

void HotkeyRebuildSignal::request_stop() {
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_all();
}

json::Value initial_chest_watch_status() {
  // The region's members are 32-bit floats, written in their own shortest form.
  json::Value region = {{"x", json::f32_value(0.34f)},
                        {"y", json::f32_value(0.24f)},
                        {"w", json::f32_value(0.4f)},
                        {"h", json::f32_value(0.48f)}};
  return json::Value{{"active", false},   {"mode", "assisted"}, {"source", ""},
                     {"region", region},  {"score", 0.0},       {"detections", 0},
                     {"lastEventAt", nullptr}, {"error", nullptr},
                     {"message", "Automatic watch is off."}};
}

AppState::AppState(AppPaths paths, std::filesystem::path voices, std::vector<model::Rule> rules)
    : data_root(std::move(paths.data_root)),
      tts_server_script(std::move(paths.tts_server_script)),
      tiktok_helper_script(std::move(paths.tiktok_helper_script)),
      voices_dir(std::move(voices)),
      rule_list(std::move(rules)) {}

}  // namespace gc::app
