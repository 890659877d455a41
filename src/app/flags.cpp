/*
 * Keeps the current pair of stop and running flags for each feed name, with one mutex guarding the
 * map. Copies of a pair share the same flags, so the pair that find returns stays useful after the
 * lock is released.
 */
#include "app/flags.hpp"

#include <algorithm>

namespace gc::app {

FeedFlags FeedRegistry::start(const std::string& name) {
  FeedFlags fresh;
  (void)fresh.running.try_start();  // a brand-new flag: always wins
  std::lock_guard lock(mutex_);
  auto [it, inserted] = feeds_.try_emplace(name, fresh);
  if (!inserted) {
    // The stop goes out before the entry is overwritten: afterwards the registry has no way to
    // reach the old feed, whose worker holds only its own copy.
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
  auto flags = find(name);
  return flags && flags->running.is_running();
}

}  // namespace gc::app
