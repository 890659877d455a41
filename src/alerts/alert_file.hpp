#pragma once
// The alert file imported/alerts.json: the streamer's alert designs, one per channel event, which the alert overlay
// page fetches and plays. `serialize_alerts_file` is the one full-schema writer (the importer's); every other writer
// edits the file as a generic value, so members this program does not know survive every edit.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::alerts {

struct AlertCurrency {
  std::string code;
  std::string symbol;
  double usd_rate = 1.0;
  bool operator==(const AlertCurrency&) const = default;
};

struct AlertMedia {
  std::string kind;  // "image", "gif" or "video"
  std::string path;  // relative to `imported`, "media/<file>"
  std::string source_url;
  bool operator==(const AlertMedia&) const = default;
};

struct AlertSound {
  std::string path;
  std::string source_url;
  std::int64_t volume = 100;
  bool operator==(const AlertSound&) const = default;
};

struct AlertTts {
  bool enabled = false;
  std::string voice;
  std::int64_t volume = 100;
  bool operator==(const AlertTts&) const = default;
};

struct AlertLayout {
  std::string transition;
  std::string animation;
  std::string disposition;
  std::string theme;
  std::int64_t duration_ms = 0;
  std::int64_t text_position = 0;
  std::int64_t horizontal_text_position = 0;
  std::optional<std::int64_t> text_delay;
  bool operator==(const AlertLayout&) const = default;
};

struct AlertStyle {
  std::string font = "sans-serif";
  std::int64_t size = 0;
  std::string color;
  std::string color_secondary;
  std::string container_bg;
  std::string extra_color;
  bool operator==(const AlertStyle&) const = default;
};

struct AlertCustom {
  bool enabled = false;
  std::string html;
  std::string css;
  std::string js;
  bool operator==(const AlertCustom&) const = default;
};

struct AlertTier {
  double min_amount = 0;
  json::Value alert_override;  // as the importer built it; null for none
  bool operator==(const AlertTier&) const = default;
};

struct AlertDef {
  std::string id;
  std::string platform;
  std::string event;
  std::string source_event;
  bool enabled = true;
  std::string message;
  std::optional<AlertMedia> media;
  std::optional<AlertSound> sound;
  AlertTts tts;
  AlertLayout layout;
  AlertStyle style;
  std::optional<AlertCustom> custom;
  std::vector<AlertTier> tiers;
  bool operator==(const AlertDef&) const = default;
};

struct AlertsFile {
  std::uint32_t schema_version = 1;
  std::string source;
  AlertCurrency currency;
  std::vector<AlertDef> alerts;
  bool operator==(const AlertsFile&) const = default;
};

// The whole file as pretty JSON text (two-space indent, members in declared order, empty optionals as null,
// floats in their shortest form with ".0" for whole values, non-finite floats as null, no final line feed).
[[nodiscard]] std::string serialize_alerts_file(const AlertsFile& file);
// Reads text written by serialize_alerts_file back (for the importer's checks and tests).
[[nodiscard]] Result<AlertsFile> alerts_file_from_text(std::string_view text);

[[nodiscard]] std::filesystem::path alerts_json_path(const std::filesystem::path& data_root);

// Held by every read-modify-write of alerts.json inside the program, so a long job that rewrites the file at its
// end (the loudness batch) merges over an edit made meanwhile instead of undoing it.
[[nodiscard]] std::mutex& alerts_file_mutex();

// The file parsed as a generic value, without the backup fallback. Errors: "read alerts.json: {os}",
// "alerts.json invalid: {reader}".
[[nodiscard]] Result<json::Value> read_alerts_value(const std::filesystem::path& alerts_json);

// Replaces the file whole with `text` through a temporary file (the writers that do not keep a backup). A file
// there that does not parse is first kept aside as alerts.json.corrupt-<unix ms>. Error: the system's text.
[[nodiscard]] Result<void> replace_alerts_file(const std::filesystem::path& alerts_json, std::string_view text);

}  // namespace gc::alerts
