// EventSub notifications as the socket's session hands them on (raids, the stream going on- and offline,
// power-ups, redemptions and the alerts posted to the hub), and the router's answer to each report: the session
// frame and its start time (parse_started_at), the raid shoutout request, the power-up read-out with its message
// filter and cap, the dashboard's payload and the rules' event. The message is read once as it came and once as
// each kind the session tells apart; its text also goes through the message filter with its own words as the
// blocked ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "fuzz_files.hpp"
#include "fuzz_hub.hpp"
#include "listener/eventsub.hpp"
#include "listener/helix.hpp"
#include "listener/listener_state.hpp"
#include "listener/router.hpp"

namespace {

using gc::json::Value;
namespace ls = gc::listener;

// The read-out on for every power-up (no cooldown, a short cap) with the message filter on.
ls::ListenerRouter& router() {
  static ls::ListenerRouter* made = [] {
    gc::fuzz::put_file("imported/powertts.json",
                       R"({"enabled":true,"cooldown_secs":0,"char_cap":40,"say_name":true,"use_moderation":true})");
    gc::fuzz::put_file("imported/moderation.json", R"({"enabled":true,"mode":"redact","words":["bad","wörd"]})");
    auto* r = new ls::ListenerRouter;
    r->data_root = gc::fuzz::fuzz_data_root();
    static const gc::ManualClock clock(1'700'000'000'000);
    static ls::ListenerState state;
    r->services.clock = &clock;
    r->services.state = &state;
    r->services.emit = [](std::string_view, const Value& payload) {
      if (!gc::json::json_from_text(gc::json::write_json_compact(payload))) __builtin_trap();
    };
    r->services.publish = [](std::string_view frame) {
      auto value = gc::json::json_from_text(frame);
      if (!value || !value->is_object()) __builtin_trap();
    };
    r->services.tts_voice_id = [] { return std::string("voice"); };
    r->services.append_session_log = [](const Value& record) { (void)gc::json::write_json_compact(record); };
    return r;
  }();
  return *made;
}

void route(const ls::ListenerEvent& event) {
  (void)gc::json::write_json_compact(ls::listener_event_payload(event));
  if (auto rule = ls::listener_event_to_rule_event(event)) (void)gc::json::write_json_compact(rule->payload);
  if (const auto* online = std::get_if<ls::StreamOnline>(&event)) (void)ls::parse_started_at(online->started_at);
  ls::route_listener_event(router(), event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ls::parse_started_at(text);
  std::vector<std::string> words;
  for (std::string_view rest = text.substr(0, 256); !rest.empty();) {
    const std::size_t end = rest.find(' ');
    words.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  const auto filtered = ls::filter_blocked_words(text, words);
  if (!filtered.hit && filtered.text != text) __builtin_trap();
  // At most `cap` characters; below four, the "..." alone.
  for (std::uint64_t cap : {0u, 1u, 3u, 4u, 40u})
    if (ls::char_count(ls::cap_read_out(filtered.text, cap)) > std::max<std::uint64_t>(cap, 3)) __builtin_trap();
  auto message = gc::json::json_from_text(text);
  if (!message) return 0;
  static const ls::ListenerOptions options = [] {
    ls::ListenerOptions o;
    o.frames = &gc::fuzz::fuzz_hub();
    o.print_out = [](std::string_view) {};
    return o;
  }();
  std::vector<ls::ListenerEvent> reports;
  const ls::ListenerCallback report = [&](ls::ListenerEvent event) { reports.push_back(std::move(event)); };
  ls::handle_notification(*message, report, options);
  if (message->is_object()) {
    for (const char* type : {"channel.raid", "stream.online", "stream.offline", "channel.custom_power_up_redemption.add",
                             "channel.channel_points_custom_reward_redemption.add", "channel.cheer"}) {
      Value as = *message;
      as["metadata"] = Value{{"message_type", "notification"}, {"subscription_type", type}};
      ls::handle_notification(as, report, options);
    }
  }
  for (const auto& event : reports) route(event);
  return 0;
}
