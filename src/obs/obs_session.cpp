/*
 * Fills and empties the shared session slot under its lock, and picks out the errors that make
 * with_obs_retry reconnect.
 */
#include "obs/obs_session.hpp"

namespace gc::obs {

bool is_obs_connection_error(const Error& error) {
  return error.kind == ErrorKind::connection_lost || error.kind == ErrorKind::timed_out;
}

void drop_obs_session(ObsSlot& slot) {
  std::lock_guard guard(slot.lock);
  slot.client.reset();
}

Result<std::unique_lock<std::mutex>> lock_open_session(const SharedObs& obs) {
  std::unique_lock guard(obs.slot.lock);
  if (!obs.slot.client) {
    auto opened = obs.open();
    // Returning here releases the lock and leaves the slot empty.
    if (!opened) return std::unexpected(opened.error());
    obs.slot.client = std::move(*opened);
  }
  return guard;
}

}  // namespace gc::obs
