/*
 * Converts the automation rules to and from their JSON document and loads and saves that document
 * as a settings file. The whole list is first read strictly; if that fails on an array, load_rules
 * goes through it rule by rule, keeps those that read and stores them through save_rules. Saving
 * judges a text with the same strict read, so one bad rule is enough for a file to count as not
 * decoding.
 */
#include "model/rules.hpp"

#include "base/crash_log.hpp"
#include "base/files.hpp"
#include "base/settings_store.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

json::Value rules_document(const std::vector<Rule>& rules) {
  json::Value doc = json::Value::object();
  doc["rules"] = rules_to_json(rules);
  return doc;
}

namespace {

// Null means the document has no list, which the callers treat as no rules rather than as an
// error. The pointer refers into `document`.
const json::Value* list_of(const json::Value& document) {
  if (document.is_array()) return &document;
  if (!document.is_object()) return nullptr;
  auto it = document.find("rules");
  return it == document.end() ? nullptr : &*it;
}

// Which rule of a list does not read, and why: "rule 2 (id \"r_x\"): missing field `type`".
std::string describe_bad_rule(const json::Value& list, const Error& error) {
  // Needs an array: get_ref throws for another type, so load_rules checks is_array() first.
  const auto& items = list.get_ref<const json::Value::array_t&>();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (rule_from_json(items[i])) continue;
    std::string what = "rule " + std::to_string(i + 1);
    if (items[i].is_object()) {
      if (auto id = items[i].find("id"); id != items[i].end() && id->is_string()) {
        what += " (id " + json::write_json_compact(*id) + ")";
      }
    }
    return what + ": " + rule_from_json(items[i]).error().message;
  }
  // Reached when each rule reads on its own; the error of the whole list is then all there is to
  // tell.
  return error.message;
}

}  // namespace

Result<std::vector<Rule>> rules_from_document(const json::Value& document) {
  const json::Value* list = list_of(document);
  if (list == nullptr) return std::vector<Rule>{};
  return rules_from_json_array(*list);
}

fs::path rules_path(const fs::path& data_root) { return imported_dir(data_root) / "rules.json"; }

std::vector<Rule> load_rules(const fs::path& data_root, const std::function<void(std::string)>& report) {
  auto document = read_settings_json(rules_path(data_root));
  if (!document) return {};
  auto rules = rules_from_document(*document);
  if (rules) return std::move(*rules);
  const json::Value* list = list_of(*document);
  // `list` cannot be null here: without a list, rules_from_document succeeds and the function has
  // already returned.
  if (!list->is_array()) {
    append_crash_log("rules", "rules.json not loaded, starting without rules: " + rules.error().message);
    return {};
  }
  // One rule that does not read costs only that rule: the file is kept aside whole, the readable rules stay in
  // force and are written back, and the streamer is told once.
  std::vector<Rule> readable;
  std::size_t skipped = 0;
  for (const auto& item : *list) {
    if (auto rule = rule_from_json(item))
      readable.push_back(std::move(*rule));
    else
      ++skipped;
  }
  const std::string why = describe_bad_rule(*list, rules.error());
  append_crash_log("rules", "rules.json: " + std::to_string(skipped) + " rule(s) left out: " + why);
  // A failed save is only logged; the readable rules still take effect for this run.
  if (auto saved = save_rules(data_root, readable); !saved) append_crash_log("rules", saved.error().message);
  // The default `report` is an empty function, and calling it would throw.
  if (report)
    report(std::to_string(skipped) + (skipped == 1 ? " rule" : " rules") +
           " in rules.json could not be read and " + (skipped == 1 ? "was" : "were") +
           " left out; the file was kept as rules.json.corrupt-… (" + why + ")");
  return readable;
}

Result<void> save_rules(const fs::path& data_root, const std::vector<Rule>& rules) {
  const auto decodes = [](std::string_view text) {
    auto document = json::json_from_text(text);
    return document && rules_from_document(*document).has_value();
  };
  auto saved = write_settings_atomic(rules_path(data_root), json::write_json_pretty(rules_document(rules)), decodes);
  if (!saved) return fail("write rules.json: " + saved.error().message);
  return {};
}

}  // namespace gc::model
