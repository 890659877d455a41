#pragma once
// Alert widgets of StreamElements overlay documents: objects under event keys ("follower", "tip"...) that hold
// an alert's picture, video, sound or message, wherever they sit in the document. One widget per event is kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace gc::importer {

struct SeWidget {
  std::string event;       // "bits", "follow", "gift_sub", "host", "raid", "subscription" or "tip"
  std::string source_key;  // the key it was found under, as written
  std::string message;
  std::string image_url;
  std::string video_url;
  std::string sound_url;
  std::int64_t volume = 60;  // percent
  bool enabled = true;
  bool operator==(const SeWidget&) const = default;
};

// 0 to 2: one for a picture or video, one for being switched on.
[[nodiscard]] int se_widget_score(const SeWidget& widget);

// The widgets of one document, at most one per event (a later one wins only with a higher score), by event.
[[nodiscard]] std::vector<SeWidget> collect_se_widgets(const json::Value& document);

// The same rule over widgets gathered from several documents, in their order.
[[nodiscard]] std::vector<SeWidget> merge_se_widgets(const std::vector<SeWidget>& widgets);

// Appends every widget found in `value`, in walk order (object keys in ascending byte order, a widget before the
// widgets inside it). The walk stops at kMaxSeDepth levels, so no document can exhaust the stack.
inline constexpr int kMaxSeDepth = 128;
void parse_se_widget(const json::Value& value, std::vector<SeWidget>& out);

// The event of a key (trimmed, lower-cased): "follower" -> "follow"; nothing for any other key.
[[nodiscard]] std::optional<std::string> se_event_for_key(std::string_view key);

// The first usable URL among `keys` of `object`: a string that is not blank and not "none", or such a string
// under "href", "url" or "src" of an object there. Empty when there is none.
[[nodiscard]] std::string first_widget_url(const json::Value& object, const std::vector<std::string_view>& keys);

// A widget volume in percent: numbers up to 1 are fractions (x100), rounded half away from zero, saturated.
[[nodiscard]] std::int64_t se_volume_percent(double value);

}  // namespace gc::importer
