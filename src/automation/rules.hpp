#pragma once
// The rules engine: which rules a rule event fires (kind, trigger filter, cooldown), the rule commands' bodies and
// the sample payload of a test. Carrying out the actions is rule_actions.hpp's; running them off the listener's
// thread is rule_runner.hpp's.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/automation_state.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "automation/rule_actions.hpp"
#include "automation/serial_queue.hpp"
#include "model/rules.hpp"

namespace gc::automation {

// Whether `rule` answers an event of `kind` with this payload: enabled, its type ("subscribe" counting as
// "subscription") equal to the kind byte for byte, and its trigger's filter passed. The cooldown is not looked at.
[[nodiscard]] bool rule_matches(const model::Rule& rule, std::string_view kind, const json::Value& payload);

// Tier numbers: the rule's text ("1".."3", "1000".."3000"; anything else 1) and the payload's value (an integer,
// else 1).
[[nodiscard]] std::int64_t rule_tier_number(std::string_view tier);
[[nodiscard]] std::int64_t payload_tier_number(const json::Value& payload);

// One event against the live list (the caller holds its lock): every rule that matches and is out of its cooldown
// gets `last_fired` = `now` (one instant for all of them) and is answered as a copy, in list order. Their actions
// run after the lock is let go.
[[nodiscard]] std::vector<model::Rule> take_firing_rules(std::vector<model::Rule>& rules, std::string_view kind,
                                                         const json::Value& payload,
                                                         std::chrono::steady_clock::time_point now);

// The router's rules step (lock held): the firing rules are taken now, and their actions, rule after rule and each
// rule's in order, go to `queue` as one job.
void queue_rules_for_event(std::vector<model::Rule>& rules, std::string_view kind, const json::Value& payload,
                           std::chrono::steady_clock::time_point now, const RuleActionServices& services,
                           SerialQueue& queue);

// A test of one rule: its actions with rule_test_payload, queued behind the events' actions. The trigger, the
// cooldown and `enabled` are not looked at. Error: "bad rule: {}".
[[nodiscard]] Result<void> test_rule(const json::Value& value, const RuleActionServices& services, SerialQueue& queue);

// {"amount":5,"message":"test","name":"Tester","reward":"Test","tier":"1000","user":"Tester","viewers":12}
[[nodiscard]] json::Value rule_test_payload();

// The `set_rules` argument as a list: a bare array, or an object holding `rules`. Errors: "bad rules: {}" with the
// reader's text; anything else is refused too.
[[nodiscard]] Result<std::vector<model::Rule>> rules_from_argument(const json::Value& value);

// {"rules": [...]} of the live list. The first call after start-up also tells the dashboard (a `listener` status)
// what the rules file's loading had to leave out.
[[nodiscard]] json::Value get_rules(AutomationState& state);
// Saves, then replaces the live list (every cooldown starts over). Errors: "bad rules: {}", "write rules.json: {}";
// the live list is unchanged on either.
[[nodiscard]] Result<void> set_rules(AutomationState& state, const json::Value& value);

// What loading rules.json had to leave out, said once to the dashboard (see get_rules).
void note_rules_load_problem(std::string text);

}  // namespace gc::automation
