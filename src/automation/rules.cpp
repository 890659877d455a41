#include "automation/rules.hpp"

#include <limits>
#include <mutex>
#include <optional>

#include "app/dashboard_events.hpp"
#include "base/ascii_case.hpp"
#include "base/unicode.hpp"

namespace gc::automation {

namespace {

std::mutex notice_mutex;
std::optional<std::string> pending_notice;

bool is_blank(std::string_view text) { return unicode::trim_white_space(text).empty(); }

// An integer member that fits a signed 64-bit value.
std::optional<std::int64_t> int_member(const json::Value& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  if (it == payload.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    if (it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

bool passes_filter(const model::Trigger& t, const json::Value& payload) {
  const std::int64_t amount = int_member(payload, "amount").value_or(0);
  const std::int64_t viewers = int_member(payload, "viewers").value_or(amount);
  if (t.type == "bits" || t.type == "gift_sub") return !t.min || amount >= *t.min;
  if (t.type == "raid") return !t.minViewers || viewers >= *t.minViewers;
  if (t.type == "redeem") {
    if (!t.reward || is_blank(*t.reward)) return true;
    auto it = payload.is_object() ? payload.find("reward") : payload.end();
    if (!payload.is_object() || it == payload.end() || !it->is_string()) return false;
    return equals_ignore_ascii_case(unicode::trim_white_space(it->get_ref<const std::string&>()), unicode::trim_white_space(*t.reward));
  }
  if (t.type == "subscribe") {
    if (!t.tier || is_blank(*t.tier)) return true;
    return rule_tier_number(unicode::trim_white_space(*t.tier)) == payload_tier_number(payload);
  }
  return true;
}

}  // namespace

std::int64_t rule_tier_number(std::string_view tier) {
  if (tier.size() == 1) return tier == "3" ? 3 : tier == "2" ? 2 : 1;
  if (tier.size() == 4) return tier == "3000" ? 3 : tier == "2000" ? 2 : 1;
  return 1;
}

std::int64_t payload_tier_number(const json::Value& payload) { return int_member(payload, "tier").value_or(1); }

bool rule_matches(const model::Rule& rule, std::string_view kind, const json::Value& payload) {
  if (!rule.enabled) return false;
  const std::string_view type = rule.trigger.type == "subscribe" ? "subscription" : std::string_view(rule.trigger.type);
  return type == kind && passes_filter(rule.trigger, payload);
}

std::vector<model::Rule> take_firing_rules(std::vector<model::Rule>& rules, std::string_view kind,
                                           const json::Value& payload, std::chrono::steady_clock::time_point now) {
  std::vector<model::Rule> firing;
  for (auto& rule : rules) {
    if (!rule_matches(rule, kind, payload)) continue;
    if (rule.cooldownMs > 0 && rule.last_fired) {
      const auto since = now > *rule.last_fired ? now - *rule.last_fired : std::chrono::steady_clock::duration{0};
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
      if (static_cast<std::uint64_t>(ms) < rule.cooldownMs) continue;
    }
    rule.last_fired = now;
    firing.push_back(rule);
  }
  return firing;
}

void queue_rules_for_event(std::vector<model::Rule>& rules, std::string_view kind, const json::Value& payload,
                           std::chrono::steady_clock::time_point now, const RuleActionServices& services,
                           SerialQueue& queue) {
  auto firing = take_firing_rules(rules, kind, payload, now);
  if (firing.empty()) return;
  queue.post([firing = std::move(firing), payload, services] {
    for (const auto& rule : firing) run_rule_actions(rule.actions, payload, services);
  });
}

Result<void> test_rule(const json::Value& value, const RuleActionServices& services, SerialQueue& queue) {
  auto rule = model::rule_from_json(value);
  if (!rule) return fail("bad rule: " + rule.error().message);
  queue.post([actions = std::move(rule->actions), services] { run_rule_actions(actions, rule_test_payload(), services); });
  return {};
}

json::Value rule_test_payload() {
  return json::Value{{"name", "Tester"}, {"amount", 5},     {"message", "test"}, {"tier", "1000"},
                     {"user", "Tester"}, {"viewers", 12},   {"reward", "Test"}};
}

Result<std::vector<model::Rule>> rules_from_argument(const json::Value& value) {
  const bool wrapped = value.is_object() && value.contains("rules");
  if (!value.is_array() && !wrapped) return fail("bad rules: expected a list of rules or {\"rules\": [...]}");
  auto rules = model::rules_from_document(value);
  if (!rules) return fail("bad rules: " + rules.error().message);
  return rules;
}

json::Value get_rules(AutomationState& state) {
  std::optional<std::string> notice;
  {
    std::lock_guard lock(notice_mutex);
    notice.swap(pending_notice);
  }
  if (notice) (void)app::emit_dashboard_event("listener", json::Value{{"kind", "status"}, {"text", *notice}});
  return state.rule_list.with([](const std::vector<model::Rule>& rules) { return model::rules_document(rules); });
}

Result<void> set_rules(AutomationState& state, const json::Value& value) {
  auto rules = GC_TRY(rules_from_argument(value));
  GC_TRY_VOID(model::save_rules(state.data_root, rules));
  state.rule_list.set(std::move(rules));
  return {};
}

void note_rules_load_problem(std::string text) {
  std::lock_guard lock(notice_mutex);
  pending_notice = std::move(text);
}

}  // namespace gc::automation
