/*
 * Lets many threads share the live profile or one thread own it, with one mutex guarding the
 * counters and one condition variable waking both sides. Each thread's number of guards sits in
 * thread-local storage, while `readers_` counts threads, so a nested guard changes only its own
 * thread's count. Guards give the lock back through their destructors.
 */
#include "app/profile_lock.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace gc::app {

namespace {
// How many shared guards each thread holds, per lock (tests have locks of their own).
thread_local std::vector<std::pair<const ProfileLock*, int>> held_here;
}  // namespace

int& ProfileLock::depth_here() {
  auto it = std::find_if(held_here.begin(), held_here.end(), [&](const auto& e) { return e.first == this; });
  if (it != held_here.end()) return it->second;
  return held_here.emplace_back(this, 0).second;
}

ProfileLock::Shared::~Shared() {
  if (lock_) lock_->release_shared();
}

ProfileLock::Exclusive::~Exclusive() {
  if (lock_) lock_->release_exclusive();
}

void ProfileLock::Exclusive::mark_switched() {
  std::lock_guard lock(lock_->mutex_);
  ++lock_->epoch_;
}

ProfileLock::Shared ProfileLock::shared() {
  std::unique_lock lock(mutex_);
  // The switch itself writes profiles.json and the moved folders through the same helpers.
  if (writer_ && writer_thread_ == std::this_thread::get_id()) return Shared(nullptr);
  int& depth = depth_here();
  // Only a thread's first guard waits. A nested one that waited for a pending switch would
  // deadlock, since that switch waits for this thread's first guard to go.
  if (depth == 0) {
    changed_.wait(lock, [&] { return !writer_ && writers_waiting_ == 0; });
    ++readers_;
  }
  ++depth;
  return Shared(this);
}

std::optional<ProfileLock::Shared> ProfileLock::shared_if_unchanged(std::uint64_t epoch) {
  // The guard comes before the comparison: while it is held no other thread can start a switch, so
  // a matching epoch stays valid. On a mismatch the guard is released on return.
  Shared guard = shared();
  if (this->epoch() != epoch) return std::nullopt;
  return guard;
}

void ProfileLock::release_shared() {
  std::lock_guard lock(mutex_);
  int& depth = depth_here();
  if (--depth > 0) return;
  if (--readers_ == 0) changed_.notify_all();
}

std::optional<ProfileLock::Exclusive> ProfileLock::exclusive_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (depth_here() > 0) return std::nullopt;
  ++writers_waiting_;
  const bool free = changed_.wait_for(lock, limit, [&] { return !writer_ && readers_ == 0; });
  --writers_waiting_;
  if (!free) {
    // Threads in shared() also wait for `writers_waiting_` to reach 0, so giving up must wake
    // them.
    changed_.notify_all();
    return std::nullopt;
  }
  writer_ = true;
  writer_thread_ = std::this_thread::get_id();
  return Exclusive(this);
}

void ProfileLock::release_exclusive() {
  {
    std::lock_guard lock(mutex_);
    writer_ = false;
    writer_thread_ = {};
  }
  changed_.notify_all();
}

std::uint64_t ProfileLock::epoch() const {
  std::lock_guard lock(mutex_);
  return epoch_;
}

int ProfileLock::holders() const {
  std::lock_guard lock(mutex_);
  return readers_;
}

bool ProfileLock::switch_waiting() const {
  std::lock_guard lock(mutex_);
  return writers_waiting_ > 0;
}

ProfileLock& profile_lock() {
  static ProfileLock lock;
  return lock;
}

}  // namespace gc::app
