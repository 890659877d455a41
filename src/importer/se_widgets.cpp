/*
 * Finds alert widgets at whatever place they sit in a StreamElements JSON document and reduces
 * them to one per event, sorted by event name. The walk goes through nested objects and arrays; an
 * object becomes a widget when its key names a known event and its members look like an alert.
 * Building then reads media, message, volume and the enabled switch from several alternative
 * spellings. Merging comes last, because candidates for one event can be scattered over the
 * document and have to be compared by score.
 */
#include "importer/se_widgets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/unicode.hpp"

namespace gc::importer {

namespace {

using json::Value;

// The presence of one of these keys is enough, whatever its value: {"image": null} counts as a
// widget. The spellings "img", "gif" and a plain "text" string are read later but do not make an
// object a widget on their own.
constexpr std::array<std::string_view, 11> kWidgetKeys = {"image", "imageHref", "video", "videoHref",
                                                         "sound", "soundHref", "audio", "audioHref",
                                                         "message", "messageTemplate", "alertMessage"};

// The pointer refers into the document, so it is valid only while that document lives unchanged.
const Value* member(const Value& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The literal "none" stands for no media, so the search goes on to the next spelling instead of
// trying to download it.
bool usable_url(const Value& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s != "none" && !unicode::trim_white_space(s).empty();
}

bool non_blank_string(const Value* v) {
  return v && v->is_string() && !unicode::trim_white_space(v->get_ref<const std::string&>()).empty();
}

// StreamElements' own alert box keeps an alert as {"graphics": {"src"}, "audio": {"src", "volume"},
// "text": {"message"}}: that form counts as a widget too, and gives its picture, message and volume.
bool documented_alert_box(const Value& object) {
  const Value* graphics = member(object, "graphics");
  const Value* text = member(object, "text");
  return (graphics && graphics->is_object()) || (text && text->is_object() && member(*text, "message"));
}

bool is_widget(const Value& object) {
  for (auto key : kWidgetKeys)
    if (object.contains(key)) return true;
  return documented_alert_box(object);
}

// A volume that is present but not a number gives 60.
std::int64_t volume_of(const Value* v) { return v && v->is_number() ? se_volume_percent(v->get<double>()) : 60; }

SeWidget build_widget(const Value& object, std::string event, const std::string& key) {
  SeWidget w;
  w.event = std::move(event);
  w.source_key = key;
  w.image_url = first_widget_url(object, {"image", "imageHref", "img", "gif"});
  w.video_url = first_widget_url(object, {"video", "videoHref"});
  w.sound_url = first_widget_url(object, {"sound", "soundHref", "audio", "audioHref"});
  // The first non-blank string wins, so an empty "message" does not hide a filled "alertMessage".
  // When "text" is an object it is passed over here and read further down.
  for (auto k : {"message", "messageTemplate", "alertMessage", "text"}) {
    const Value* v = member(object, k);
    if (non_blank_string(v)) {
      w.message = v->get<std::string>();
      break;
    }
  }
  if (const Value* enabled = member(object, "enabled"); enabled && enabled->is_boolean()) w.enabled = enabled->get<bool>();
  // The source is picked by presence, not by value: a "soundVolume" holding a string gives 60 even
  // when "volume" holds 80. The volume inside "audio" counts only when both outer keys are absent.
  if (const Value* v = member(object, "soundVolume")) {
    w.volume = volume_of(v);
  } else if (const Value* v2 = member(object, "volume")) {
    w.volume = volume_of(v2);
  } else if (const Value* audio = member(object, "audio"); audio && audio->is_object() && member(*audio, "volume")) {
    w.volume = volume_of(member(*audio, "volume"));
  }
  // The nested alert box form is only a fallback, so a direct image or message on the same object
  // takes precedence.
  if (w.image_url.empty()) w.image_url = first_widget_url(object, {"graphics"});
  if (w.message.empty()) {
    if (const Value* text = member(object, "text"); text && text->is_object()) {
      if (const Value* m = member(*text, "message"); non_blank_string(m)) w.message = m->get<std::string>();
    }
  }
  return w;
}

void walk(const Value& value, std::vector<SeWidget>& out, int depth) {
  // The cap bounds the recursion, and with it the stack used on a deeply nested document; what
  // lies deeper is ignored without an error.
  if (depth >= kMaxSeDepth) return;
  if (value.is_array()) {
    for (const Value& item : value) walk(item, out, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  // nlohmann's objects are ordered by key bytes: the walk's tie-breaks follow that order.
  for (const auto& [key, item] : value.items()) {
    if (item.is_object()) {
      if (auto event = se_event_for_key(key); event && is_widget(item)) out.push_back(build_widget(item, *event, key));
    }
    // The walk continues inside an object that was just taken as a widget, so {"follower":
    // {"image": "a", "tip": {"image": "b"}}} yields a follow and a tip. Array items have no key of
    // their own and are searched only for keyed members.
    walk(item, out, depth + 1);
  }
}

}  // namespace

// Ranges from 0 to 2: an enabled widget with a picture scores 2, a disabled one with a picture or
// an enabled one without scores 1. Sound and message do not count.
int se_widget_score(const SeWidget& w) {
  return ((!w.image_url.empty() || !w.video_url.empty()) ? 1 : 0) + (w.enabled ? 1 : 0);
}

std::optional<std::string> se_event_for_key(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kKeys = {{
      {"follow", "follow"},
      {"follower", "follow"},
      {"subscriber", "subscription"},
      {"subscription", "subscription"},
      {"resub", "subscription"},
      {"tip", "tip"},
      {"donation", "tip"},
      {"cheer", "bits"},
      {"bits", "bits"},
      {"raid", "raid"},
      {"host", "host"},
      {"gift", "gift_sub"},
      {"subgift", "gift_sub"},
      {"subbomb", "gift_sub"},
      {"subscriber-gifted", "gift_sub"},
      {"communitygiftpurchase", "gift_sub"},
  }};
  // After trimming and lower-casing the whole key must match: " Follower " becomes "follow", while
  // "follower-latest" names no event.
  const std::string normal = unicode::to_lower_full(unicode::trim_white_space(key));
  for (const auto& [name, event] : kKeys)
    if (normal == name) return std::string(event);
  return std::nullopt;
}

// The order of `keys` is the priority. Each key is tried as a string and then as an object with
// "href", "url" or "src" before the next one: {"image": "none", "imageHref": {"url": "a.png"}}
// gives "a.png". Empty means nothing usable was found.
std::string first_widget_url(const Value& object, const std::vector<std::string_view>& keys) {
  if (!object.is_object()) return {};
  for (auto key : keys) {
    const Value* v = member(object, key);
    if (!v) continue;
    if (usable_url(*v)) return v->get<std::string>();
    if (v->is_object()) {
      for (auto inner : {"href", "url", "src"}) {
        const Value* u = member(*v, inner);
        if (u && usable_url(*u)) return u->get<std::string>();
      }
    }
  }
  return {};
}

std::int64_t se_volume_percent(double value) {
  // Values up to 1.0 are read as fractions, larger ones as percent already: 0.5 gives 50, 1 gives
  // 100 and 80 stays 80. Nothing here caps the result at 100.
  const double percent = std::round(value <= 1.0 ? value * 100.0 : value);
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  // Converting a double outside the integer's range is undefined in C++, so the ends are handled
  // before the cast. The largest int64 has no exact double, hence the test against 2^63 with >=;
  // -2^63 itself fits.
  if (percent >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (percent < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(percent);
}

void parse_se_widget(const Value& value, std::vector<SeWidget>& out) { walk(value, out, 0); }

std::vector<SeWidget> merge_se_widgets(const std::vector<SeWidget>& widgets) {
  std::vector<SeWidget> kept;
  for (const SeWidget& w : widgets) {
    auto same = std::find_if(kept.begin(), kept.end(), [&](const SeWidget& k) { return k.event == w.event; });
    if (same == kept.end()) {
      // Only a strictly higher score replaces the kept widget, so on a tie the one found first
      // stays: scores 1, 2, 2 for one event keep the second.
      kept.push_back(w);
    } else if (se_widget_score(w) > se_widget_score(*same)) {
      *same = w;
    }
  }
  // Each event occurs once by now, so the order is fully determined although std::sort is not
  // stable.
  std::sort(kept.begin(), kept.end(), [](const SeWidget& a, const SeWidget& b) { return a.event < b.event; });
  return kept;
}

std::vector<SeWidget> collect_se_widgets(const Value& document) {
  std::vector<SeWidget> found;
  parse_se_widget(document, found);
  return merge_se_widgets(found);
}

}  // namespace gc::importer
