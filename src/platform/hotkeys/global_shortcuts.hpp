#pragma once
// System-wide shortcuts: combinations that reach the program whichever window has the keyboard focus (a game, OBS).
// The program registers every bound combination in one pass (unregister all, then register each) and hears of
// each press and release of a registered one through the press handler.
//
// Linux: X11 passive key grabs on the root window (x11_shortcuts.hpp); tests drive FakeGlobalShortcuts.

#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "platform/hotkeys/shortcut.hpp"

namespace gc::platform::hotkeys {

// Called on a thread of the implementation for every press and release of a registered combination. It must
// return quickly: the next key event waits for it.
using PressHandler = std::function<void(const Shortcut&, ShortcutState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Whether shortcuts can be registered at all (the X display is there); the reason when not. The first call
  // opens what the implementation needs.
  [[nodiscard]] virtual Result<void> available() = 0;
  // Releases every combination this program registered.
  [[nodiscard]] virtual Result<void> unregister_all() = 0;
  // Registers one combination; registering one that is already registered succeeds and changes nothing. Error
  // texts name the combination ("Control+Shift+F9 is already taken by another program").
  [[nodiscard]] virtual Result<void> register_shortcut(const Shortcut& shortcut) = 0;
  virtual void set_press_handler(PressHandler handler) = 0;
};

// The X11 implementation on the display named by `display` (empty: $DISPLAY). Nothing is opened until first use.
[[nodiscard]] std::shared_ptr<GlobalShortcuts> make_x11_global_shortcuts(std::string display = {});

}  // namespace gc::platform::hotkeys
