#pragma once
// The OBS integration's piece of the application state.

#include "app/state_root.hpp"
#include "model/capture.hpp"
#include "obs/obs_session.hpp"

namespace gc::obs {

struct ObsState : virtual app::StateRoot {
  // The one OBS session of the program, opened on demand; its lock is held for a whole conversation with OBS.
  ObsSlot obs_client;
  // The latest replay-clip attempt. Its lock is never held together with the OBS connection's.
  app::Locked<model::CaptureSession> capture_session;
};

}  // namespace gc::obs
