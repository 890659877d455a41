#pragma once
// Where producers put their overlay frames: the one way a producer of this process reaches the hub. A producer keeps
// a `FrameSink&` (by default `process_frame_sink()`, the program's hub) instead of calling the process-wide hub, so
// its tests can hand it a `CollectingFrameSink` or a hub of their own and look at exactly the frames it made.
// Programs of their own (the music player, the TikTok helper, Stream Deck) post to the hub's HTTP routes instead.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace gc::server {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // One frame (one JSON object as text) for every overlay. Any thread; never fails.
  virtual void publish_hub_frame(std::string_view frame) = 0;
  // A now-playing frame of the program's own sources: it goes to the overlays and, unless the hub holds it back,
  // is what GET /nowplaying answers from then on. A sink without that memory just publishes the frame.
  virtual void publish_nowplaying_frame(std::string_view frame) { publish_hub_frame(frame); }
  // An alert (an `AlertPayload`), as POST /fire takes one: the hub remembers it for replay and sends it with an
  // event id. A sink without that memory publishes its compact text.
  virtual void publish_alert(const json::Value& alert) { publish_hub_frame(json::write_json_compact(alert)); }
  // A chat line, a removal or a bot frame, as POST /chat takes one.
  virtual void publish_chat(const json::Value& frame) { publish_hub_frame(json::write_json_compact(frame)); }
};

// The process hub (process_hub()).
[[nodiscard]] FrameSink& process_frame_sink();

// Keeps every frame it is given, in order, from any thread (alerts and chat frames as their compact text). For tests
// of producers.
class CollectingFrameSink final : public FrameSink {
 public:
  void publish_hub_frame(std::string_view frame) override {
    std::lock_guard lock(mu_);
    frames_.emplace_back(frame);
  }
  [[nodiscard]] std::vector<std::string> frames() const {
    std::lock_guard lock(mu_);
    return frames_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    frames_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> frames_;
};

}  // namespace gc::server
