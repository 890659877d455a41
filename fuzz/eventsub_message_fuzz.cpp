// EventSub messages from Twitch's socket: the notification's event read into the hub's alert, as the listener
// reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "listener/event_fields.hpp"
#include "listener/eventsub.hpp"

namespace {

void to_hub(std::string_view type, const gc::json::Value& event) {
  auto alert = gc::listener::event_to_hub(type, event);
  if (!alert) return;
  const gc::json::Value payload = gc::listener::alert_payload(*alert);
  // The event id travels beside the variables, never among them.
  if (payload.at("vars").contains("_event_id")) __builtin_trap();
  // What is posted to the hub reads back as JSON, as the overlays read it.
  if (!gc::json::json_from_text(gc::json::write_json_compact(payload))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gc::listener;
  auto message = gc::json::json_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!message) return 0;
  const std::string type = fields::text(fields::at(*message, "metadata"), "subscription_type");
  const gc::json::Value& given = fields::at(fields::at(*message, "payload"), "event");
  const gc::json::Value event = given.is_object() ? given : gc::json::Value::object();
  // Every type the listener subscribes to, whatever the message says, so each mapping sees every event shape.
  for (const auto& subscription : subscription_table()) to_hub(subscription.type, event);
  to_hub(type, event);
  return 0;
}
