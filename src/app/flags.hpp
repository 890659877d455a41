#pragma once
// The pieces every subsystem's state is made of: shared atomic flags, the running flag of a job that must not run
// twice, members with a lock of their own, and the feed registry. Workers receive copies of the flags they need.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

}  // namespace gc::app
