#include "app/tts_state.hpp"

#include <utility>

namespace gc::app {

void TtsState::hold(process::Child child) {
  std::optional<process::Child> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(child_, std::move(child));
  }
  if (previous) previous->kill_and_wait();
}

bool TtsState::holds_child() const {
  std::lock_guard lock(mutex_);
  return child_.has_value();
}

bool TtsState::running() {
  std::lock_guard lock(mutex_);
  if (!child_) return false;
  if (!child_->try_wait()) return true;
  child_.reset();
  return false;
}

void TtsState::stop() {
  std::optional<process::Child> child;
  {
    std::lock_guard lock(mutex_);
    child = std::exchange(child_, std::nullopt);
  }
  // Killed and reaped outside the lock so a status query never waits on the engine's death.
  if (child) child->kill_and_wait();
}

void stop_tts_server(TtsState& tts) { tts.stop(); }

}  // namespace gc::app
