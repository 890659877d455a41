/*
 * Changes alerts.json either by editing one design in place or by building a new document around a
 * starter pack. Both take alerts_file_mutex before reading and hold it until the write is done, so
 * no other holder's save can slip in between and be lost. The edits are made on a copy in memory,
 * and an early error therefore leaves the file as it was. Both end in save_and_reload, which
 * publishes the reload frame only after a successful write.
 */
#include "alerts/alert_editing.hpp"

#include <algorithm>
#include <system_error>

#include "alerts/alert_commands.hpp"
#include "alerts/alert_file.hpp"
#include "alerts/frames.hpp"
#include "base/settings_store.hpp"
#include "model/settings_file.hpp"
#include "model/settings_shapes.hpp"

namespace gc::alerts {

namespace fs = std::filesystem;

namespace {

// A shallow merge: members of `given` replace those of the same name; a stored value that is no object is replaced.
void merge_object(json::Value& design, const char* member, const std::optional<json::Value>& given) {
  // No object given means no change. {"size":40} over {"font":"Arial","size":20} keeps the font
  // and sets 40; a nested object is replaced whole, and a null member is stored as null, not
  // removed.
  if (!given || !given->is_object()) return;
  auto stored = design.find(member);
  if (stored == design.end() || !stored->is_object()) {
    design[member] = *given;
    return;
  }
  for (auto it = given->begin(); it != given->end(); ++it) (*stored)[it.key()] = it.value();
}

Result<void> save_and_reload(const fs::path& data_root, const json::Value& document, const Clock& clock,
                             server::FrameSink& frames) {
  // The write comes before the frame because overlays answer the frame by fetching the file; the
  // other way round they could load the old designs.
  auto saved = write_settings_atomic(alerts_json_path(data_root), json::write_json_pretty(document),
                                     model::decodes_as_alert_file, clock);
  if (!saved) return fail("write alerts.json: " + saved.error().message);
  publish_frame(frames, reload_alerts_frame());
  return {};
}

}  // namespace

Result<void> update_alert(const fs::path& data_root, const AlertEdit& edit, const Clock& clock,
                          server::FrameSink& frames) {
  // The mutex is not recursive, so a caller must not already hold it.
  std::lock_guard lock(alerts_file_mutex());
  auto read = read_settings_json(alerts_json_path(data_root));
  if (!read) return fail("alerts.json missing or unreadable");
  json::Value document = std::move(*read);
  // The checks run in this order because operator[] on a non-const value would add a missing
  // "alerts" member, and contains guards against that.
  if (!document.is_object() || !document.contains("alerts") || !document["alerts"].is_array())
    return fail("alerts.json has no alerts array");
  auto& list = document["alerts"];
  // Entries that are no object or have no text id are passed over, and the first match wins if an
  // id occurs twice.
  auto found = std::find_if(list.begin(), list.end(), [&](const json::Value& d) {
    if (!d.is_object()) return false;
    auto id = d.find("id");
    return id != d.end() && id->is_string() && id->get_ref<const std::string&>() == edit.id;
  });
  if (found == list.end()) return fail("alert not found: " + edit.id);
  json::Value& design = *found;

  if (edit.message) design["message"] = *edit.message;
  if (edit.enabled) design["enabled"] = *edit.enabled;
  if (edit.volume) {
    // 150 is stored as 100. The volume belongs to the sound when there is one, else to a video,
    // which plays its own audio track; a design with neither, such as a silent picture, takes no
    // volume.
    const std::uint32_t v = std::min<std::uint32_t>(*edit.volume, 100);
    auto sound = design.find("sound");
    auto media = design.find("media");
    if (sound != design.end() && sound->is_object()) {
      (*sound)["volume"] = v;
    } else if (media != design.end() && media->is_object() && media->contains("kind") &&
               (*media)["kind"] == "video") {
      (*media)["volume"] = v;
    }
  }
  merge_object(design, "style", edit.style);
  merge_object(design, "layout", edit.layout);
  if (edit.variations) design["variations"] = *edit.variations;
  // After the volume: a new sound picked in the same save carries its own volume and replaces the old one whole.
  if (edit.assets && edit.assets->is_object()) {
    // A member left out, or one that is neither an object nor null, keeps what is stored.
    for (const char* member : {"media", "sound"}) {
      auto given = edit.assets->find(member);
      if (given == edit.assets->end()) continue;
      if (given->is_object())
        design[member] = *given;
      else if (given->is_null())
        design.erase(member);
    }
  }
  return save_and_reload(data_root, document, clock, frames);
}

Result<void> apply_starter_pack(const fs::path& data_root, const json::Value& alerts, const std::string& pack,
                                const Clock& clock, server::FrameSink& frames) {
  if (!alerts.is_array()) return fail("alerts must be an array");
  if (alerts.empty()) return fail("pack has no alerts");
  std::lock_guard lock(alerts_file_mutex());
  std::error_code ec;
  // Making the media folder also makes the imported folder above it, where alerts.json itself is
  // written.
  fs::create_directories(model::imported_dir(data_root) / "media", ec);

  // Used when the current file is missing, does not parse or has no currency, as on a first start
  // without an import.
  json::Value currency = {{"code", "USD"}, {"symbol", "$"}, {"usd_rate", 1.0}};
  if (auto current = read_alerts_value(alerts_json_path(data_root));
      current && current->is_object() && current->contains("currency"))
    currency = (*current)["currency"];

  // Built from nothing, so of the old file only the currency carries over. A pack named "neon"
  // gives the source "catalog:neon".
  json::Value document = {
      {"alerts", alerts}, {"currency", currency}, {"schema_version", 1}, {"source", "catalog:" + pack}};
  return save_and_reload(data_root, document, clock, frames);
}

}  // namespace gc::alerts
