#pragma once
// libpulse, opened the first time the meter connects rather than at every start.

#include <pulse/pulseaudio.h>

#include "base/result.hpp"
#include "platform/ondemand/on_demand_library.hpp"

namespace gc::platform::audio {

#define GC_PULSE_FUNCTIONS(X)                                                                                    \
  X(pa_mainloop_new) X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_prepare) X(pa_mainloop_poll)       \
  X(pa_mainloop_dispatch) X(pa_context_new) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_unref)   \
  X(pa_context_get_state) X(pa_context_errno) X(pa_strerror) X(pa_context_get_server_info)                       \
  X(pa_context_get_sink_info_by_name) X(pa_context_get_sink_input_info_list) X(pa_operation_get_state)           \
  X(pa_operation_cancel) X(pa_operation_unref) X(pa_proplist_gets) X(pa_stream_new) X(pa_stream_set_monitor_stream) \
  X(pa_stream_set_read_callback) X(pa_stream_connect_record) X(pa_stream_peek) X(pa_stream_drop)                 \
  X(pa_stream_disconnect) X(pa_stream_unref) X(pa_stream_get_state)

struct PulseApi {
  GC_PULSE_FUNCTIONS(GC_ON_DEMAND_SLOT)
};

// Opened once; the same table, or the same "could not load libpulse.so.0: <reason>", for every caller.
[[nodiscard]] const Result<const PulseApi*>& pulse_api();

}  // namespace gc::platform::audio
