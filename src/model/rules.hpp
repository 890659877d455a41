#pragma once
// Automation rules: `Rule`, its `Trigger` and its `Action`s, and the rules file imported/rules.json
// ({"rules": [...]}, saved through the settings store). Objects are written as generic values, so their keys come
// out in ascending byte order; an absent option of a trigger or an action is left out (the automations editor
// stores "any tier" and "no revert" that way), while null still reads as absent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"

namespace gc::model {

struct Trigger {
  std::string type;  // required
  std::optional<std::int64_t> min = std::nullopt;
  std::optional<std::int64_t> minViewers = std::nullopt;
  std::optional<std::string> tier = std::nullopt;
  std::optional<std::string> reward = std::nullopt;
  std::optional<std::string> keyword = std::nullopt;
  bool operator==(const Trigger&) const = default;
};
// Options take absent also when a positional form ends early; only `type` is required.
GC_RECORD_WITH_DEFAULTS(Trigger, "Trigger",
                        GC_FIELD(type).required(), GC_FIELD(min).omit_when_absent(),
                        GC_FIELD(minViewers).omit_when_absent(), GC_FIELD(tier).omit_when_absent(),
                        GC_FIELD(reward).omit_when_absent(), GC_FIELD(keyword).omit_when_absent())
GC_RECORD_OPERATIONS(Trigger, trigger)

struct Action {
  std::string type;  // required
  std::optional<std::string> id = std::nullopt;
  std::optional<std::string> text = std::nullopt;
  std::optional<std::string> event = std::nullopt;
  std::optional<std::string> op = std::nullopt;
  std::optional<std::string> scene = std::nullopt;
  std::optional<std::string> source = std::nullopt;
  std::optional<bool> visible = std::nullopt;
  std::optional<std::uint64_t> seconds = std::nullopt;
  bool operator==(const Action&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Action, "Action",
                        GC_FIELD(type).required(), GC_FIELD(id).omit_when_absent(), GC_FIELD(text).omit_when_absent(),
                        GC_FIELD(event).omit_when_absent(), GC_FIELD(op).omit_when_absent(),
                        GC_FIELD(scene).omit_when_absent(), GC_FIELD(source).omit_when_absent(),
                        GC_FIELD(visible).omit_when_absent(), GC_FIELD(seconds).omit_when_absent())
GC_RECORD_OPERATIONS(Action, action)
GC_RECORD_OPERATIONS(std::vector<Action>, actions)
[[nodiscard]] inline Result<std::vector<Action>> actions_from_json_array(const json::Value& value) {
  return actions_from_json(value);
}

struct Rule {
  std::string id;
  std::string name;
  bool enabled = true;
  Trigger trigger;
  std::vector<Action> actions;
  std::uint64_t cooldownMs = 0;
  // When the rules engine last ran this rule; never written, absent after every read.
  std::optional<std::chrono::steady_clock::time_point> last_fired;
  bool operator==(const Rule&) const = default;
};
// Every field has a default (a default-constructed Rule); `last_fired` is not a field.
GC_RECORD_WITH_DEFAULTS(Rule, "Rule",
                        GC_FIELD(id), GC_FIELD(name), GC_FIELD(enabled), GC_FIELD(trigger), GC_FIELD(actions),
                        GC_FIELD(cooldownMs))
GC_RECORD_OPERATIONS(Rule, rule)
GC_RECORD_OPERATIONS(std::vector<Rule>, rules)
[[nodiscard]] inline Result<std::vector<Rule>> rules_from_json_array(const json::Value& value) {
  return rules_from_json(value);
}
[[nodiscard]] inline json::Value rule_list_to_json(const std::vector<Rule>& rules) { return rules_to_json(rules); }

// The document of the file and of the `get_rules` reply: {"rules": rules_to_json(rules)}.
[[nodiscard]] json::Value rules_document(const std::vector<Rule>& rules);

// Reads a rules document: a bare array is the list; else the value under `rules`; a document that is not an
// object or has no `rules` gives an empty list; `rules` that is not an array fails ("... expected a sequence").
[[nodiscard]] Result<std::vector<Rule>> rules_from_document(const json::Value& document);

[[nodiscard]] std::filesystem::path rules_path(const std::filesystem::path& data_root);

// The list of rules.json (or its backup); empty when nothing readable is there. When some rules of the list do not
// read, the others load: the file is kept as rules.json.corrupt-<ms>, the readable rules are saved back, one
// crash-log line (source "rules") names the first rule that failed and why, and `report` gets a sentence for the
// streamer.
[[nodiscard]] std::vector<Rule> load_rules(const std::filesystem::path& data_root,
                                           const std::function<void(std::string)>& report = {});

// Saves {"rules": [...]} pretty through the settings store. Error: "write rules.json: {reason}".
[[nodiscard]] Result<void> save_rules(const std::filesystem::path& data_root, const std::vector<Rule>& rules);

}  // namespace gc::model
