/*
 * Writes a frame as compact JSON text and hands it to the sink.
 */
#include "alerts/frames.hpp"

namespace gc::alerts {

void publish_frame(server::FrameSink& sink, const json::Value& frame) {
  sink.publish_hub_frame(json::write_json_compact(frame));
}

}  // namespace gc::alerts
