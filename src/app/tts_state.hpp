#pragma once
// TtsState: the slot that owns the voice engine's child process. Registered before the window exists, so commands
// and the exit handler can always reach it.

#include <mutex>
#include <optional>

#include "platform/process/child_process.hpp"

namespace gc::app {

class TtsState {
 public:
  // Puts a started engine into the slot; an engine already held is stopped first.
  void hold(process::Child child);
  bool holds_child() const;
  // True while the held engine has not exited. One seen gone is reaped and the slot emptied.
  bool running();
  // Takes the child out of the slot, kills its process group and reaps it. Does nothing when the slot is empty.
  void stop();

 private:
  mutable std::mutex mutex_;
  std::optional<process::Child> child_;
};

// The voice engine's stop: take the child out, kill it and wait for it. Cannot fail.
void stop_tts_server(TtsState& tts);

}  // namespace gc::app
