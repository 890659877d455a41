#include "app/dashboard_events.hpp"

#include "platform/shell/event_name.hpp"

namespace gc::app {

Result<void> emit_dashboard_event(platform::shell::Shell& app, std::string_view name, const json::Value& payload) {
  // The name is checked before the (possibly large) payload is written.
  if (!platform::shell::valid_event_name(name)) return fail(std::string(platform::shell::kInvalidEventNameText));
  return app.emit(name, json::write_json_compact(payload));
}

Result<void> emit_dashboard_event_text(platform::shell::Shell& app, std::string_view name, std::string payload_json) {
  return app.emit(name, std::move(payload_json));
}

}  // namespace gc::app
