#pragma once
// Automation rules: `Rule`, its `Trigger` and its `Action`s, and the rules file imported/rules.json
// ({"rules": [...]}, saved through the settings store). Objects are written as generic values, so their keys come
// out in ascending byte order; absent options are written as null.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::model {

struct Trigger {
  std::string type;  // required
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> minViewers;
  std::optional<std::string> tier;
  std::optional<std::string> reward;
  std::optional<std::string> keyword;
  bool operator==(const Trigger&) const = default;
};

struct Action {
  std::string type;  // required
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<std::string> event;
  std::optional<std::string> op;
  std::optional<std::string> scene;
  std::optional<std::string> source;
  std::optional<bool> visible;
  std::optional<std::uint64_t> seconds;
  bool operator==(const Action&) const = default;
};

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

[[nodiscard]] Result<Rule> rule_from_json(const json::Value& value);
[[nodiscard]] Result<Trigger> trigger_from_json(const json::Value& value);
[[nodiscard]] Result<Action> action_from_json(const json::Value& value);
[[nodiscard]] Result<std::vector<Rule>> rules_from_json_array(const json::Value& value);
[[nodiscard]] Result<std::vector<Action>> actions_from_json_array(const json::Value& value);

[[nodiscard]] json::Value rule_to_json(const Rule& rule);
[[nodiscard]] json::Value trigger_to_json(const Trigger& trigger);
[[nodiscard]] json::Value action_to_json(const Action& action);
[[nodiscard]] json::Value actions_to_json(const std::vector<Action>& actions);
[[nodiscard]] json::Value rules_to_json(const std::vector<Rule>& rules);
[[nodiscard]] json::Value rule_list_to_json(const std::vector<Rule>& rules);

// The document of the file and of the `get_rules` reply: {"rules": rules_to_json(rules)}.
[[nodiscard]] json::Value rules_document(const std::vector<Rule>& rules);

// Reads a rules document: a bare array is the list; else the value under `rules`; a document that is not an
// object or has no `rules` gives an empty list; `rules` that is not an array fails ("... expected a sequence").
[[nodiscard]] Result<std::vector<Rule>> rules_from_document(const json::Value& document);

[[nodiscard]] std::filesystem::path rules_path(const std::filesystem::path& data_root);

// The list of rules.json (or its backup); empty on any failure. A document whose list does not read also leaves one
// crash-log line (source "rules") naming the rule that failed and why.
[[nodiscard]] std::vector<Rule> load_rules(const std::filesystem::path& data_root);

// Saves {"rules": [...]} pretty through the settings store. Error: "write rules.json: {reason}".
[[nodiscard]] Result<void> save_rules(const std::filesystem::path& data_root, const std::vector<Rule>& rules);

}  // namespace gc::model
