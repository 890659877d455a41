/*
 * Keeps shortcut registrations in memory so that tests can script failures and inject key presses.
 * The setters store reasons and refusals that the overridden methods consult later, and one mutex
 * guards that state. Callbacks are copied under the lock and called after it is released, so a
 * hook or handler can call back into the object without deadlocking.
 */
#include "platform/hotkeys/fake_shortcuts.hpp"

#include <algorithm>

namespace gc::platform::hotkeys {

void FakeGlobalShortcuts::set_unavailable(std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  unavailable_ = std::move(reason);
}

void FakeGlobalShortcuts::set_unregister_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  unregister_error_ = std::move(error);
}

void FakeGlobalShortcuts::refuse(const Shortcut& shortcut, std::string error) {
  std::lock_guard lock(mutex_);
  refusals_.emplace_back(shortcut, std::move(error));
}

void FakeGlobalShortcuts::on_unregister(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_unregister_ = std::move(hook);
}

Result<void> FakeGlobalShortcuts::available() {
  std::lock_guard lock(mutex_);
  if (unavailable_) return fail(*unavailable_);
  return {};
}

Result<void> FakeGlobalShortcuts::unregister_all() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    ++passes_;
    hook = on_unregister_;
  }
  // Waiters are told before the hook runs, so wait_for_passes can return while the hook is still
  // holding this pass.
  changed_.notify_all();
  if (hook) hook();
  std::lock_guard lock(mutex_);
  if (unavailable_) return fail(*unavailable_);
  // An unregister error is reported after the list is emptied, so nothing stays registered; an
  // unavailable reason returns earlier and leaves the list as it was.
  registered_.clear();
  if (unregister_error_) return fail(*unregister_error_);
  return {};
}

Result<void> FakeGlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  register_calls_.push_back(shortcut);
  if (unavailable_) return fail(*unavailable_);
  for (const auto& [refused, error] : refusals_)
    if (refused == shortcut) return fail(error);
  if (std::find(registered_.begin(), registered_.end(), shortcut) == registered_.end())
    registered_.push_back(shortcut);
  return {};
}

void FakeGlobalShortcuts::set_press_handler(PressHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

bool FakeGlobalShortcuts::press(const Shortcut& shortcut, ShortcutState state) {
  PressHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (std::find(registered_.begin(), registered_.end(), shortcut) == registered_.end()) return false;
    handler = handler_;
  }
  if (handler) handler(shortcut, state);
  // The result tells only that the combination was registered; it is true even when no handler is
  // set.
  return true;
}

std::vector<Shortcut> FakeGlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::vector<Shortcut> FakeGlobalShortcuts::register_calls() const {
  std::lock_guard lock(mutex_);
  return register_calls_;
}

int FakeGlobalShortcuts::passes() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

bool FakeGlobalShortcuts::wait_for_passes(int count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return passes_ >= count; });
}

}  // namespace gc::platform::hotkeys
