/*
 * Loads the PulseAudio client library into a function-local static, so concurrent first calls
 * share one load and a failed result is not retried.
 */
#include "platform/audio_sessions/pulse_library.hpp"

namespace gc::platform::audio {

const Result<const PulseApi*>& pulse_api() {
  static const Result<const PulseApi*> api =
      platform::open_on_demand<PulseApi>("libpulse.so.0", GC_ON_DEMAND_BIND_ALL(PulseApi, GC_PULSE_FUNCTIONS));
  return api;
}

}  // namespace gc::platform::audio
