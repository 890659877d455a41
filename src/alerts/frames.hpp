#pragma once
// How the frames of this folder are written: one compact JSON text per value, handed to the sink the caller gives
// (the program's is server::process_frame_sink(), the hub's fan-out to every overlay on GET /events).

#include "base/json.hpp"
#include "server/frame_sink.hpp"

namespace gc::alerts {

// Publishes the value as one compact frame (keys in ascending byte order). Any thread; never fails.
void publish_frame(server::FrameSink& sink, const json::Value& frame);

}  // namespace gc::alerts
