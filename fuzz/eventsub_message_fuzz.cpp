// EventSub messages from Twitch's socket: the notification's event read into the hub's alert.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "listener/eventsub.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using gc::json::Value;
  auto message = gc::json::json_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!message || !message->is_object()) return 0;
  // The member of an object, or null.
  const Value null;
  auto at = [&null](const Value& object, const char* key) -> const Value& {
    if (!object.is_object()) return null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
  };
  const Value& subscription_type = at(at(*message, "metadata"), "subscription_type");
  const std::string type = subscription_type.is_string() ? subscription_type.get<std::string>() : std::string();
  const Value& given = at(at(*message, "payload"), "event");
  const Value event = given.is_object() ? given : Value::object();
  // Every type the listener subscribes to, whatever the message says, so each mapping sees every event shape.
  for (const auto& subscription : gc::listener::subscription_table())
    if (auto alert = gc::listener::event_to_hub(subscription.type, event)) (void)gc::listener::alert_payload(*alert);
  if (auto alert = gc::listener::event_to_hub(type, event)) (void)gc::listener::alert_payload(*alert);
  return 0;
}
