/*
 * Each request sets its flag under the mutex, so a waiter that checks it there cannot miss the
 * wake-up.
 */
#include "automation/automation_state.hpp"

namespace gc::automation {

void HotkeyRebuildSignal::request_rebuild() {
  {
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

}  // namespace gc::automation
