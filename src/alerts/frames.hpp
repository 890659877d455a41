#pragma once
// Where the frames of this folder go: the hub's fan-out to every overlay on GET /events. One place, so that the
// whole folder follows the hub's publishing seam.

#include <functional>
#include <string_view>

#include "base/json.hpp"

namespace gc::alerts {

// Publishes the value as one compact frame (keys in ascending byte order). Any thread; never fails.
void publish_frame(const json::Value& frame);

// Redirects every frame of this folder (tests); an empty sink restores the hub.
using FrameSink = std::function<void(std::string_view frame)>;
void set_frame_sink(FrameSink sink);

}  // namespace gc::alerts
