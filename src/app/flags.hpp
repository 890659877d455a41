#pragma once
// The pieces every subsystem's state is made of: shared atomic flags, the running flag of a job that must not run
// twice, members with a lock of their own, and the feed registry. Workers receive copies of the flags they need.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gc::app {

// A shared atomic boolean: copies refer to the same flag, so a worker keeps its own reference after the command
// that started it has returned. Starts false. A worker's pause between rounds waits on it (`wait_for`), so raising
// a stop flag ends the pause at once and an idle worker does not wake just to look at the flag.
class Flag {
 public:
  Flag() : state_(std::make_shared<State>()) {}

  bool load() const { return state_->value.load(); }
  void store(bool v) {
    state_->value.store(v);
    if (v) wake_waiters();
  }
  // Stores the value and returns the one it replaced, in one atomic step (a request taken exactly once).
  bool exchange(bool v) {
    const bool old = state_->value.exchange(v);
    if (v) wake_waiters();
    return old;
  }
  // Flips the flag in one atomic step and returns the new value.
  bool toggle() {
    bool old = state_->value.load();
    while (!state_->value.compare_exchange_weak(old, !old)) {
    }
    if (!old) wake_waiters();
    return !old;
  }
  // Waits until the flag is raised or `d` has passed on the steady clock; true when it is raised (at once when it
  // already is).
  bool wait_for(std::chrono::milliseconds d) const {
    std::unique_lock lock(state_->mutex);
    return state_->raised.wait_for(lock, d, [&] { return state_->value.load(); });
  }
  // Waits until this flag or `other` is raised or `d` has passed; true when one is raised. For a worker whose pause
  // ends on its stop flag and on a request flag alike.
  bool wait_for_either(const Flag& other, std::chrono::milliseconds d) const {
    Waiter waiter;
    for (const Flag* f : {this, &other}) {
      std::lock_guard lock(f->state_->mutex);
      f->state_->also_wake.push_back(&waiter);
    }
    bool raised;
    {
      std::unique_lock lock(waiter.mutex);
      raised = waiter.raised.wait_for(lock, d, [&] { return load() || other.load(); });
    }
    for (const Flag* f : {this, &other}) {
      std::lock_guard lock(f->state_->mutex);
      std::erase(f->state_->also_wake, &waiter);
    }
    return raised;
  }
  bool same_as(const Flag& other) const { return state_ == other.state_; }

 private:
  struct Waiter {
    std::mutex mutex;
    std::condition_variable raised;
  };
  struct State {
    std::atomic<bool> value{false};
    std::mutex mutex;
    std::condition_variable raised;
    std::vector<Waiter*> also_wake;  // waits on this flag and another (wait_for_either), under `mutex`
  };
  // Taking the mutex between the store and the notify means a waiter that saw the flag low is already waiting.
  void wake_waiters() const {
    {
      std::lock_guard lock(state_->mutex);
      for (Waiter* w : state_->also_wake) {
        { std::lock_guard inner(w->mutex); }
        w->raised.notify_all();
      }
    }
    state_->raised.notify_all();
  }
  std::shared_ptr<State> state_;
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

}  // namespace gc::app
