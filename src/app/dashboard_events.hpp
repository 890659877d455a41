#pragma once
// Events to the dashboard: a name and one JSON payload, from any thread. Every producer sends through
// `emit_dashboard_event`; where the events go is the process's dashboard sink, which start-up points at the shell's
// pages and tests replace with a `RecordingDashboardSink`.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/json_text_writer.hpp"
#include "base/record.hpp"
#include "base/result.hpp"

namespace gc::platform::shell {
class Shell;
}

namespace gc::app {

// Receives a checked name and the payload as compact JSON text.
using DashboardSink = std::function<Result<void>(std::string_view name, std::string payload_json)>;

// Replaces the process's sink (an empty one drops every event) and returns the previous one.
DashboardSink set_dashboard_sink(DashboardSink sink);
// The program's sink: every open page of `app` that listens for the name.
[[nodiscard]] DashboardSink shell_dashboard_sink(platform::shell::Shell& app);

// Turns the payload into compact JSON once and hands it to the sink; pages that do not listen (yet) get nothing,
// and nothing is kept for later. Events of one thread arrive in the order they were emitted; the call does not
// wait for the pages. Error: a name with a character other than letters, digits, "-", "/", ":" and "_" (nothing
// is sent). Producers may ignore the result.
[[nodiscard]] Result<void> emit_dashboard_event(std::string_view name, const json::Value& payload);
// The same for a payload already written as compact JSON text.
[[nodiscard]] Result<void> emit_dashboard_event_text(std::string_view name, std::string payload_json);
// The same for a record (or list of records): written in its declared field order.
template <class T>
  requires requires(json::TextWriter& w, const T& v) { record::Codec<T>::write(w, v); }
[[nodiscard]] Result<void> emit_dashboard_event(std::string_view name, const T& payload) {
  return emit_dashboard_event_text(name, record::write_compact(payload));
}

// Installs `sink` for its lifetime, then puts the previous one back.
class ScopedDashboardSink {
 public:
  explicit ScopedDashboardSink(DashboardSink sink) : previous_(set_dashboard_sink(std::move(sink))) {}
  ~ScopedDashboardSink() { set_dashboard_sink(std::move(previous_)); }
  ScopedDashboardSink(const ScopedDashboardSink&) = delete;
  ScopedDashboardSink& operator=(const ScopedDashboardSink&) = delete;

 private:
  DashboardSink previous_;
};

// Tests: records every event sent while it lives (the payload text as sent).
class RecordingDashboardSink {
 public:
  struct Event {
    std::string name;
    std::string payload_json;
  };
  RecordingDashboardSink();

  [[nodiscard]] std::vector<Event> events() const;
  // The payloads of the events named `name`, parsed, in order.
  [[nodiscard]] std::vector<json::Value> payloads(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  ScopedDashboardSink installed_;
};

}  // namespace gc::app
