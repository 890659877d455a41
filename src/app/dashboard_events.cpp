/*
 * Checks an event's name and passes it with its JSON text to the one sink of the process. Senders
 * copy a shared pointer to the sink under a mutex and call it after unlocking, so an emit that
 * overlaps a swap may still reach the previous sink. With no sink set, the event is dropped and
 * the send counts as a success.
 */
#include "app/dashboard_events.hpp"

#include <memory>

#include "platform/shell/event_name.hpp"
#include "platform/shell/shell.hpp"

namespace gc::app {
namespace {

// Shared ownership so that an emit running on another thread keeps the sink it took alive while a test swaps it.
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
// Hands out a reference to the shared slot, so callers must hold sink_mutex for as long as they
// use it.
std::shared_ptr<const DashboardSink>& current_sink() {
  static std::shared_ptr<const DashboardSink> sink;
  return sink;
}

Result<void> send(std::string_view name, std::string payload_json) {
  std::shared_ptr<const DashboardSink> sink;
  {
    // The lock covers the copy alone; held during the call, it would deadlock a sink that emits or
    // swaps sinks itself.
    std::scoped_lock lock(sink_mutex());
    sink = current_sink();
  }
  if (!sink) return {};
  return (*sink)(name, std::move(payload_json));
}

}  // namespace

DashboardSink set_dashboard_sink(DashboardSink sink) {
  // An empty function is stored as a null pointer, which is what send tests for; wrapped as it is,
  // it would throw when called.
  auto next = sink ? std::make_shared<const DashboardSink>(std::move(sink)) : nullptr;
  std::scoped_lock lock(sink_mutex());
  auto previous = std::exchange(current_sink(), std::move(next));
  return previous ? *previous : DashboardSink{};
}

// The sink keeps a reference to the shell, so the shell must outlive its use.
DashboardSink shell_dashboard_sink(platform::shell::Shell& app) {
  return [&app](std::string_view name, std::string payload_json) { return app.emit(name, std::move(payload_json)); };
}

Result<void> emit_dashboard_event(std::string_view name, const json::Value& payload) {
  // The name is checked before the (possibly large) payload is written.
  if (!platform::shell::valid_event_name(name)) return fail(std::string(platform::shell::kInvalidEventNameText));
  return send(name, json::write_json_compact(payload));
}

Result<void> emit_dashboard_event_text(std::string_view name, std::string payload_json) {
  if (!platform::shell::valid_event_name(name)) return fail(std::string(platform::shell::kInvalidEventNameText));
  return send(name, std::move(payload_json));
}

// The installed function captures this. Because installed_ is the last member, the mutex and the
// list exist before the first event arrives, and the previous sink is put back before they are
// destroyed.
RecordingDashboardSink::RecordingDashboardSink()
    : installed_([this](std::string_view name, std::string payload_json) -> Result<void> {
        std::scoped_lock lock(mutex_);
        events_.push_back(Event{std::string(name), std::move(payload_json)});
        return {};
      }) {}

std::vector<RecordingDashboardSink::Event> RecordingDashboardSink::events() const {
  std::scoped_lock lock(mutex_);
  return events_;
}

std::vector<json::Value> RecordingDashboardSink::payloads(std::string_view name) const {
  std::vector<json::Value> out;
  // Iterates over a copy taken under the lock, so parsing does not hold up threads that are
  // emitting.
  for (const auto& e : events())
    if (e.name == name) out.push_back(json::Value::parse(e.payload_json));
  return out;
}

}  // namespace gc::app
