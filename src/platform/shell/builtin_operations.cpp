/*
 * Answers a page's call by finding its name in a fixed table and running the matching handler on
 * the call's data. The handlers keep no state of their own: the two event operations edit the
 * caller's listener map, while the others only read the context or the window. Each handler
 * settles the reply once, by resolve or reject, before it returns.
 */
#include "platform/shell/builtin_operations.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "platform/shell/event_name.hpp"

namespace gc::platform::shell {
namespace {

// {event, target, handler}: registers the page's handler id for the event name; answers the id.
void event_listen(const BuiltinCall& c, Reply& reply) {
  const auto& a = c.args;
  // The tests run in this order so that a key is looked up only in an object and read only once it
  // is known to be there.
  if (!a.is_object() || !a.contains("event") || !a["event"].is_string())
    return reply.reject("missing event name");
  if (!a.contains("handler") || !a["handler"].is_number_integer()) return reply.reject("missing handler id");
  std::string event = a["event"].get<std::string>();
  if (!valid_event_name(event)) return reply.reject(std::string(kInvalidEventNameText));
  auto id = a["handler"].get<std::int64_t>();
  // Indexing creates the list on first use, so it follows the checks and a rejected call leaves no
  // empty entry.
  auto& ids = c.listeners[event];
  // A repeated id is kept once: registering 7, 9, 7 leaves 7, 9, and the third call still answers
  // 7.
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  reply.resolve(json::Value(id));
}

// {event, eventId}: removes the handler id; unknown ids are ignored.
void event_unlisten(const BuiltinCall& c, Reply& reply) {
  const auto& a = c.args;
  if (!a.is_object() || !a.contains("event") || !a["event"].is_string())
    return reply.reject("missing event name");
  if (!a.contains("eventId") || !a["eventId"].is_number_integer()) return reply.reject("missing event id");
  // The name is not validated here, since one that was never registered finds nothing and the call
  // still resolves with null.
  auto it = c.listeners.find(a["event"].get<std::string>());
  if (it != c.listeners.end()) {
    std::erase(it->second, a["eventId"].get<std::int64_t>());
    // Without this, names that have lost their last handler would pile up in the map.
    if (it->second.empty()) c.listeners.erase(it);
  }
  reply.resolve(json::Value(nullptr));
}

void app_name(const BuiltinCall& c, Reply& reply) { reply.resolve(json::Value(c.context.package_info.name)); }
void app_version(const BuiltinCall& c, Reply& reply) {
  reply.resolve(json::Value(c.context.package_info.version.to_string()));
}
void app_identifier(const BuiltinCall& c, Reply& reply) { reply.resolve(json::Value(c.context.config.identifier)); }

void window_title(const BuiltinCall& c, Reply& reply) {
  if (!c.window) return reply.reject("window " + c.window_label + " not found");
  reply.resolve(json::Value(c.window->title.empty() ? c.context.config.product_name : c.window->title));
}

using Operation = void (*)(const BuiltinCall&, Reply&);

constexpr std::pair<std::string_view, Operation> kOperations[] = {
    {"plugin:app|identifier", app_identifier},
    {"plugin:app|name", app_name},
    {"plugin:app|version", app_version},
    {"plugin:event|listen", event_listen},
    {"plugin:event|unlisten", event_unlisten},
    {"plugin:window|title", window_title},
};

}  // namespace

bool run_builtin(const BuiltinCall& call, Reply& reply) {
  for (const auto& [key, op] : kOperations) {
    if (key == call.name) {
      op(call, reply);
      return true;
    }
  }
  return false;
}

}  // namespace gc::platform::shell
