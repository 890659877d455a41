/*
 * Writes the message filter's settings and reads them back in two ways: get_moderation hands out
 * the JSON value, while load_message_filter_settings picks out each member by itself and tolerates
 * bad ones. Saving and loading clean words with the same function, so a word edited into the file
 * by hand ends up in the same form as a saved one.
 */
#include "model/message_filter_settings.hpp"

#include <unordered_set>

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "base/settings_shape.hpp"
#include "base/unicode.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

namespace {

// Built once, on the first call, and shared by the save and get_moderation.
const Decodes& moderation_shape() {
  static const Decodes shape =
      object_shape({{"enabled", JsonKind::boolean}, {"mode", JsonKind::text}, {"words", JsonKind::text_list}});
  return shape;
}

}  // namespace

fs::path moderation_settings_path(const fs::path& data_root) { return imported_dir(data_root) / "moderation.json"; }

std::string clean_filter_word(std::string_view word) {
  return unicode::to_lower_full(unicode::trim_white_space(word));
}

Result<void> set_moderation(const fs::path& data_root, bool enabled, std::string_view mode,
                            const std::vector<std::string>& words, const Clock& clock) {
  if (auto made = create_folders(imported_dir(data_root)); !made) return fail("create imported: " + made.error().message);
  json::Value cleaned = json::Value::array();
  for (const auto& word : words) {
    // Repeats are kept here and dropped on loading: " Foo ", "foo" and "  " are stored as
    // ["foo","foo"] and load as one "foo".
    std::string w = clean_filter_word(word);
    if (!w.empty()) cleaned.push_back(std::move(w));
  }
  json::Value doc = json::Value::object();
  doc["enabled"] = enabled;
  doc["mode"] = mode == "skip" ? "skip" : "redact";
  doc["words"] = std::move(cleaned);
  auto saved = save_settings_file(
      moderation_settings_path(data_root), json::write_json_pretty(doc),
      moderation_shape(), clock);
  if (!saved) return fail("write moderation.json: " + saved.error().message);
  return {};
}

json::Value get_moderation(const fs::path& data_root) {
  json::Value defaults = json::Value::object();
  defaults["enabled"] = true;
  defaults["mode"] = "redact";
  defaults["words"] = json::Value::array();
  return read_settings_value(moderation_settings_path(data_root), moderation_shape(), std::move(defaults));
}

MessageFilterSettings load_message_filter_settings(const fs::path& data_root) {
  MessageFilterSettings out;
  auto text = read_file(moderation_settings_path(data_root));
  if (!text) return out;
  auto value = json::json_from_text(*text);
  if (!value || !value->is_object()) return out;
  // A member of the wrong type counts as missing, so "enabled": "false" as a string leaves the
  // filter on and does not affect the other members.
  if (auto it = value->find("enabled"); it != value->end() && it->is_boolean() && !it->get<bool>()) {
    out.enabled = false;
  }
  if (auto it = value->find("mode"); it != value->end() && it->is_string() && it->get_ref<const std::string&>() == "skip") {
    out.skip = true;
  }
  if (auto it = value->find("words"); it != value->end() && it->is_array()) {
    std::unordered_set<std::string> seen;
    for (const auto& element : *it) {
      // A non-string element is passed over and the rest of the list still counts.
      if (!element.is_string()) continue;
      std::string w = clean_filter_word(element.get_ref<const std::string&>());
      // insert copies `w` into the set, so it is still whole for the move below; the first
      // occurrence fixes a word's place in the order.
      if (w.empty() || !seen.insert(w).second) continue;
      out.words.push_back(std::move(w));
    }
  }
  return out;
}

}  // namespace gc::model
