#include "alerts/frames.hpp"

#include <mutex>

#include "server/hub.hpp"

namespace gc::alerts {

namespace {

std::mutex sink_mutex;
FrameSink sink;

}  // namespace

void publish_frame(const json::Value& frame) {
  const std::string text = json::write_json_compact(frame);
  {
    std::lock_guard lock(sink_mutex);
    if (sink) {
      sink(text);
      return;
    }
  }
  server::publish_hub_frame(text);
}

void set_frame_sink(FrameSink s) {
  std::lock_guard lock(sink_mutex);
  sink = std::move(s);
}

}  // namespace gc::alerts
