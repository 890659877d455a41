/*
 * Builds the JSON frames that drive live overlays, without sending them. Members the caller left
 * out are still written, with a default, so a frame of one kind has the same keys every time.
 */
#include "alerts/overlay_controls.hpp"

namespace gc::alerts {

json::Value poll_frame(const PollControl& p) {
  // A missing accent becomes null, which a page can tell apart from an empty text; the other
  // missing texts become "".
  return json::Value{{"accent", p.accent ? json::Value(*p.accent) : json::Value(nullptr)},
                     {"action", p.action},
                     {"id", p.id.value_or("")},
                     {"options", p.options ? json::Value(*p.options) : json::Value::array()},
                     {"question", p.question.value_or("")},
                     {"t", "poll"}};
}

json::Value timer_frame(const std::string& action, std::int64_t seconds) {
  return json::Value{{"action", action}, {"seconds", seconds}, {"t", "timer"}};
}

json::Value highlight_frame(const HighlightMessage& h) {
  // Missing seconds become 12, but a given 0 is passed on as 0.
  return json::Value{{"accent", h.accent ? json::Value(*h.accent) : json::Value(nullptr)},
                     {"clear", h.clear.value_or(false)},
                     {"platform", h.platform.value_or("")},
                     {"seconds", h.seconds.value_or(12)},
                     {"t", "highlight"},
                     {"text", h.text},
                     {"user", h.user.value_or("")}};
}

json::Value settings_pop_frame() { return json::Value{{"t", "settings-pop"}}; }

}  // namespace gc::alerts
