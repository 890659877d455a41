#pragma once
// Shell events to the dashboard: a name and one JSON payload, from any thread.

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/json_text_writer.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "platform/shell/shell.hpp"

namespace gc::app {

// Turns the payload into compact JSON once and hands it to every open page that listens for `name`; pages that
// do not listen (yet) get nothing, and nothing is kept for later. Events of one thread arrive in the order they
// were emitted; the call does not wait for the pages. Error: a name with a character other than letters, digits,
// "-", "/", ":" and "_" (nothing is sent). Producers may ignore the result.
[[nodiscard]] Result<void> emit_dashboard_event(platform::shell::Shell& app, std::string_view name,
                                                const json::Value& payload);

// The same for a payload already written as compact JSON text.
[[nodiscard]] Result<void> emit_dashboard_event_text(platform::shell::Shell& app, std::string_view name,
                                                     std::string payload_json);

// The same for a record (or list of records): written in its declared field order.
template <class T>
  requires requires(json::TextWriter& w, const T& v) { record::Codec<T>::write(w, v); }
[[nodiscard]] Result<void> emit_dashboard_event(platform::shell::Shell& app, std::string_view name, const T& payload) {
  return emit_dashboard_event_text(app, name, record::write_compact(payload));
}

}  // namespace gc::app
