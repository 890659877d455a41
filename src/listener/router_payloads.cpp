// What the dashboard and the rules see of each listener event.
#include "listener/router.hpp"

namespace gc::listener {

namespace ev = listener;
using json::Value;

namespace {

// Merges the call operators of several lambdas into one overload set for std::visit, which picks
// the lambda by the alternative held. An alternative that no lambda accepts stops the build.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

// Different alternatives can share a `kind`: Fire and Raid both give "fired", and StreamOnline and
// StreamAlreadyLive both give "stream_online". A raid's name and viewer count are left out here
// and appear only in the rule event below.
Value listener_event_payload(const ev::ListenerEvent& event) {
  return std::visit(
      Overloaded{
          [](const ev::Status& e) { return Value{{"kind", "status"}, {"text", e.text}}; },
          [](const ev::DeviceCode& e) { return Value{{"code", e.code}, {"kind", "device_code"}, {"uri", e.uri}}; },
          [](const ev::Authorized& e) { return Value{{"kind", "authorized"}, {"login", e.login}}; },
          [](const ev::Subscribed& e) {
            return Value{{"detail", e.detail}, {"event", e.event}, {"kind", "subscribed"}, {"ok", e.ok}};
          },
          [](const ev::Fire& e) { return Value{{"event", e.event}, {"kind", "fired"}, {"vars", e.vars}}; },
          [](const ev::Raid&) { return Value{{"event", "raid"}, {"kind", "fired"}}; },
          [](const ev::StreamOnline& e) { return Value{{"kind", "stream_online"}, {"started_at", e.started_at}}; },
          [](const ev::StreamAlreadyLive& e) { return Value{{"kind", "stream_online"}, {"started_at", e.started_at}}; },
          [](const ev::StreamOffline&) { return Value{{"kind", "stream_offline"}}; },
          [](const ev::Redemption& e) { return Value{{"kind", "redeem"}, {"reward", e.reward}, {"user", e.user}}; },
          [](const ev::PowerUp& e) {
            return Value{{"bits", e.bits}, {"kind", "powerup"}, {"title", e.title}, {"user", e.user}};
          },
          [](const ev::ErrorReport& e) { return Value{{"kind", "error"}, {"text", e.text}}; },
      },
      event);
}

// Unlike the visit above, this chain compiles even when an alternative has no branch. Status,
// DeviceCode, Authorized, Subscribed and ErrorReport reach the final nullopt and so give no rule
// event.
std::optional<RuleEvent> listener_event_to_rule_event(const ev::ListenerEvent& event) {
  if (auto* e = std::get_if<ev::Fire>(&event)) return RuleEvent{e->event, e->vars};
  if (auto* e = std::get_if<ev::Raid>(&event))
    return RuleEvent{"raid", Value{{"name", e->name}, {"viewers", e->viewers}}};
  // A stream that was already live gives the same rule event as one that just started, without
  // `started_at`.
  if (std::holds_alternative<ev::StreamOnline>(event) || std::holds_alternative<ev::StreamAlreadyLive>(event))
    return RuleEvent{"stream_online", Value::object()};
  if (std::holds_alternative<ev::StreamOffline>(event)) return RuleEvent{"stream_offline", Value::object()};
  // The viewer's text is `input` here and `text` in a power-up; both become `message`, so rules
  // read one variable name.
  if (auto* e = std::get_if<ev::Redemption>(&event))
    return RuleEvent{"redeem", Value{{"message", e->input}, {"reward", e->reward}, {"user", e->user}}};
  if (auto* e = std::get_if<ev::PowerUp>(&event))
    return RuleEvent{"powerup", Value{{"bits", e->bits}, {"message", e->text}, {"title", e->title}, {"user", e->user}}};
  return std::nullopt;
}

}  // namespace gc::listener
