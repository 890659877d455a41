/*
 * Maps the alert structs to JSON and back, and holds the path, the lock and the plain read and
 * replace of alerts.json. Typed text goes through the record lists, while read_alerts_value and
 * replace_alerts_file work on a generic value and on finished text. Those two do not lock: whoever
 * reads, changes and writes back must hold alerts_file_mutex across all of it.
 */
#include "alerts/alert_file.hpp"

#include "base/files.hpp"
#include "base/record.hpp"
#include "model/settings_file.hpp"
#include "model/settings_shapes.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

// A member added to a struct needs a GC_FIELD here too, or it will not reach the file.
GC_RECORD(AlertCurrency, "AlertCurrency", GC_FIELD(code), GC_FIELD(symbol), GC_FIELD(usd_rate))
GC_RECORD(AlertMedia, "AlertMedia", GC_FIELD(kind), GC_FIELD(path), GC_FIELD(source_url))
GC_RECORD(AlertSound, "AlertSound", GC_FIELD(path), GC_FIELD(source_url), GC_FIELD(volume))
GC_RECORD(AlertTts, "AlertTts", GC_FIELD(enabled), GC_FIELD(voice), GC_FIELD(volume))
GC_RECORD(AlertLayout, "AlertLayout",
          GC_FIELD(transition), GC_FIELD(animation), GC_FIELD(disposition), GC_FIELD(theme), GC_FIELD(duration_ms),
          GC_FIELD(text_position), GC_FIELD(horizontal_text_position), GC_FIELD(text_delay))
GC_RECORD(AlertStyle, "AlertStyle",
          GC_FIELD(font), GC_FIELD(size), GC_FIELD(color), GC_FIELD(color_secondary), GC_FIELD(container_bg),
          GC_FIELD(extra_color))
GC_RECORD(AlertCustom, "AlertCustom", GC_FIELD(enabled), GC_FIELD(html), GC_FIELD(css), GC_FIELD(js))
GC_RECORD(AlertTier, "AlertTier", GC_FIELD(min_amount), GC_FIELD(alert_override))
GC_RECORD(AlertDef, "AlertDef",
          GC_FIELD(id), GC_FIELD(platform), GC_FIELD(event), GC_FIELD(source_event), GC_FIELD(enabled),
          GC_FIELD(message), GC_FIELD(media), GC_FIELD(sound), GC_FIELD(tts), GC_FIELD(layout), GC_FIELD(style),
          GC_FIELD(custom), GC_FIELD(tiers))
GC_RECORD(AlertsFile, "AlertsFile",
          GC_FIELD(schema_version), GC_FIELD(source), GC_FIELD(currency), GC_FIELD(alerts))

std::string serialize_alerts_file(const AlertsFile& file) { return record::write_pretty(file); }

Result<AlertsFile> alerts_file_from_text(std::string_view text) { return record::from_text<AlertsFile>(text); }

fs::path alerts_json_path(const fs::path& data_root) { return model::imported_dir(data_root) / "alerts.json"; }

std::mutex& alerts_file_mutex() {
  // Made on the first call, which the language keeps to one thread, and shared by every caller
  // after that.
  static std::mutex m;
  return m;
}

Result<json::Value> read_alerts_value(const fs::path& alerts_json) {
  auto text = read_file(alerts_json);
  if (!text) return fail("read alerts.json: " + text.error().message);
  // Only the syntax is checked: a file holding just [] succeeds, so callers test for an object
  // before looking up members.
  auto value = json::json_from_text(*text);
  if (!value) return fail("alerts.json invalid: " + value.error().message);
  return std::move(*value);
}

Result<void> replace_alerts_file(const fs::path& alerts_json, std::string_view text) {
  // No reload frame is sent from here; telling the overlays is left to the caller.
  return save_settings_file(alerts_json, text, model::decodes_as_alert_file);
}

}  // namespace gc::alerts
