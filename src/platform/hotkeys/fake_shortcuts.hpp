#pragma once
// Global shortcuts for tests: records every pass, refuses what it is told to, and presses registered combinations
// on the caller's thread as the real layer does on its own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/hotkeys/global_shortcuts.hpp"

namespace gc::platform::hotkeys {

class FakeGlobalShortcuts final : public GlobalShortcuts {
 public:
  // What available() answers; nothing: available.
  void set_unavailable(std::optional<std::string> reason);
  void set_unregister_error(std::optional<std::string> error);
  // register_shortcut of this combination fails with `error`.
  void refuse(const Shortcut& shortcut, std::string error);
  // Runs at the start of every unregister_all, outside the fake's lock (a test holds a pass there).
  void on_unregister(std::function<void()> hook);

  Result<void> available() override;
  Result<void> unregister_all() override;
  Result<void> register_shortcut(const Shortcut& shortcut) override;
  void set_press_handler(PressHandler handler) override;

  // Calls the press handler as the desktop would; false (nothing called) when the combination is not registered.
  bool press(const Shortcut& shortcut, ShortcutState state = ShortcutState::pressed);

  // The combinations registered now, in registration order.
  [[nodiscard]] std::vector<Shortcut> registered() const;
  // Every register_shortcut call of every pass, granted or refused, in order.
  [[nodiscard]] std::vector<Shortcut> register_calls() const;
  // Passes begun: unregister_all calls.
  [[nodiscard]] int passes() const;
  // Waits until `count` passes have begun; false after `limit`.
  [[nodiscard]] bool wait_for_passes(int count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<std::string> unavailable_;
  std::optional<std::string> unregister_error_;
  std::vector<std::pair<Shortcut, std::string>> refusals_;
  std::function<void()> on_unregister_;
  PressHandler handler_;
  std::vector<Shortcut> registered_;
  std::vector<Shortcut> register_calls_;
  int passes_ = 0;
};

}  // namespace gc::platform::hotkeys
