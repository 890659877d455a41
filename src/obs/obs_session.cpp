#include "obs/obs_session.hpp"

#include <array>

#include "base/ascii_case.hpp"

namespace gc::obs {

bool is_obs_connection_error(std::string_view text) {
  std::string lower = ascii_lower(text);
  static constexpr std::array<std::string_view, 7> kBroken = {
      "obs send failed", "obs read failed",        "obs closed",  "no response to request",
      "connection was aborted", "connection reset", "broken pipe",
  };
  for (auto needle : kBroken)
    if (lower.find(needle) != std::string::npos) return true;
  return false;
}

void drop_obs_session(ObsSlot& slot) {
  std::lock_guard guard(slot.lock);
  slot.client.reset();
}

Result<std::unique_lock<std::mutex>> lock_open_session(const SharedObs& obs) {
  std::unique_lock guard(obs.slot.lock);
  if (!obs.slot.client) {
    auto opened = obs.open();
    if (!opened) return std::unexpected(opened.error());
    obs.slot.client = std::move(*opened);
  }
  return guard;
}

}  // namespace gc::obs
