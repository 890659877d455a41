// The rules engine: which rules an event fires, cooldowns, the rule list's replacement and loading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "automation/rules.hpp"
#include "automation_test_support.hpp"
#include "app/dashboard_events.hpp"
#include "common/file_support.hpp"

namespace gc::automation {
namespace {

using json::Value;
using model::Rule;
using model::Trigger;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The name repeats the id, and one tts action is filled in so that a rule has something to run
// unless a test clears its actions. Tests that read only ids need no further fields.
Rule rule(std::string id, Trigger trigger, std::uint64_t cooldown_ms = 0) {
  Rule r;
  r.id = std::move(id);
  r.name = r.id;
  r.trigger = std::move(trigger);
  r.actions = {model::Action{.type = "tts", .text = "{name}"}};
  r.cooldownMs = cooldown_ms;
  return r;
}

// Each row sets one trigger against one event. No clock is passed to rule_matches, so cooldowns
// play no part here; they are applied in take_firing_rules.
TEST(RuleMatching, kinds_filters_and_tiers) {
  // One row of the table; what is printed when the row fails, since the loop would otherwise not
  // show which one it was.
  struct Case {
    const char* what;
    Trigger trigger;
    const char* kind;
    Value payload;
    bool fires;
  };
  // Neighbouring rows differ in one detail, so a failure points at one rule. In the raid rows,
  // minViewers 10 with viewers 9 and amount 50 does not fire: amount is read only when viewers is
  // absent. In the tier rows, a payload with no tier or with a text tier counts as tier 1, which
  // is why tier 1000 fires on an empty payload and tier 2000 does not.
  const Case cases[] = {
      {"bits without min", {.type = "bits"}, "bits", {{"amount", 1}}, true},
      {"bits at min", {.type = "bits", .min = 100}, "bits", {{"amount", 100}}, true},
      {"bits below min", {.type = "bits", .min = 100}, "bits", {{"amount", 99}}, false},
      {"bits amount a text counts as 0", {.type = "bits", .min = 1}, "bits", {{"amount", "500"}}, false},
      {"gift_sub min", {.type = "gift_sub", .min = 5}, "gift_sub", {{"amount", 5}}, true},
      {"raid alert: viewers from amount", {.type = "raid", .minViewers = 10}, "raid", {{"amount", 50}}, true},
      {"raid report: viewers", {.type = "raid", .minViewers = 10}, "raid", {{"viewers", 50}}, true},
      {"raid viewers beat amount", {.type = "raid", .minViewers = 10}, "raid", {{"viewers", 9}, {"amount", 50}}, false},
      {"subscribe maps to subscription", {.type = "subscribe"}, "subscription", Value::object(), true},
      {"subscribe never matches its own name", {.type = "subscribe"}, "subscribe", Value::object(), false},
      {"tier 2000 on payload 2", {.type = "subscribe", .tier = "2000"}, "subscription", {{"tier", 2}}, true},
      {"tier 2000 without payload tier", {.type = "subscribe", .tier = "2000"}, "subscription", Value::object(), false},
      {"tier 1000 without payload tier", {.type = "subscribe", .tier = "1000"}, "subscription", Value::object(), true},
      {"tier \" 3 \" on payload 3", {.type = "subscribe", .tier = " 3 "}, "subscription", {{"tier", 3}}, true},
      {"tier text payload counts 1", {.type = "subscribe", .tier = "1"}, "subscription", {{"tier", "3000"}}, true},
      {"tier blank is no filter", {.type = "subscribe", .tier = "  "}, "subscription", {{"tier", 3}}, true},
      {"subscription has no tier filter", {.type = "subscription", .tier = "3000"}, "subscription", {{"tier", 1}},
       true},
      {"redeem trimmed, ASCII case folded", {.type = "redeem", .reward = " Hydrate "}, "redeem",
       {{"reward", "hYDRATE  "}}, true},
      {"redeem other title", {.type = "redeem", .reward = "Hydrate"}, "redeem", {{"reward", "Hydrate!"}}, false},
      {"redeem non-ASCII case is not folded", {.type = "redeem", .reward = "Ärger"}, "redeem", {{"reward", "ärger"}},
       false},
      {"redeem without payload reward", {.type = "redeem", .reward = "x"}, "redeem", {{"user", "a"}}, false},
      {"redeem blank reward fires on every one", {.type = "redeem", .reward = " "}, "redeem", {{"reward", "y"}}, true},
      {"type names are case-sensitive", {.type = "Bits"}, "bits", {{"amount", 1}}, false},
      {"follow", {.type = "follow"}, "follow", Value::object(), true},
      {"other kind", {.type = "follow"}, "raid", Value::object(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule_matches(rule("r", c.trigger), c.kind, c.payload), c.fires) << c.what;
  }
  // The trigger does match this event, so the enabled flag alone accounts for the refusal.
  Rule off = rule("r", {.type = "follow"});
  off.enabled = false;
  EXPECT_FALSE(rule_matches(off, "follow", Value::object())) << "a disabled rule never fires from events";
}

// Both functions fall back to 1 for what they do not recognise. A rule's text may be the short
// form "3" or the long form "2000", but near misses such as "3001" and "30" give 1.
TEST(RuleMatching, tier_numbers) {
  EXPECT_EQ(rule_tier_number("3"), 3);
  EXPECT_EQ(rule_tier_number("2000"), 2);
  EXPECT_EQ(rule_tier_number("3001"), 1);
  EXPECT_EQ(rule_tier_number("30"), 1);
  EXPECT_EQ(payload_tier_number({{"tier", 2}}), 2);
  // Only an integer counts in a payload: 2.0 is held as a floating-point number and so gives 1,
  // although it equals 2.
  EXPECT_EQ(payload_tier_number({{"tier", 2.0}}), 1);
  // This is the largest unsigned 64-bit value. Narrowed to a signed type it would turn into -1, so
  // it has to be recognised as out of range before any conversion.
  EXPECT_EQ(payload_tier_number({{"tier", 18446744073709551615ull}}), 1);
}

// Keeps the order of the list, so the ElementsAre checks below test the firing order as well as
// the selection.
std::vector<std::string> ids(const std::vector<Rule>& rules) {
  std::vector<std::string> out;
  for (const auto& r : rules) out.push_back(r.id);
  return out;
}

TEST(RuleFiring, every_match_fires_in_list_order_sharing_one_instant) {
  std::vector<Rule> list = {rule("a", {.type = "raid"}), rule("b", {.type = "follow"}), rule("c", {.type = "raid"}),
                            rule("d", {.type = "raid"})};
  // Rule d still matches the raid but has nothing to run. It must be returned and stamped like the
  // others, so an empty action list is no reason to skip a rule.
  list[3].actions.clear();
  // A fixed instant, not the real time, lets the stamps be compared exactly.
  const auto t = Clock::time_point{} + 1000h;
  // The call does two things at once: it returns the rules that fire and writes the given instant
  // into last_fired of the caller's list. That is why the list is passed as a variable and
  // examined afterwards.
  EXPECT_THAT(ids(take_firing_rules(list, "raid", {{"viewers", 50}}, t)), ::testing::ElementsAre("a", "c", "d"));
  EXPECT_EQ(list[0].last_fired, t);
  EXPECT_EQ(list[2].last_fired, t);
  EXPECT_EQ(list[3].last_fired, t) << "a rule without actions still counts as fired";
  // last_fired is empty until a rule first fires, and a rule that did not match must not be
  // touched.
  EXPECT_FALSE(list[1].last_fired);
}

TEST(RuleFiring, cooldown_boundary_and_a_clock_that_went_back) {
  std::vector<Rule> list = {rule("r", {.type = "follow"}, 60'000)};
  const auto t = Clock::time_point{} + 1000h;
  // With no earlier firing there is no cooldown to wait for. This call stamps t, from which the
  // next three calls measure.
  ASSERT_EQ(take_firing_rules(list, "follow", {}, t).size(), 1u);
  EXPECT_TRUE(take_firing_rules(list, "follow", {}, t + 59'999ms).empty());
  // 59,999,999 microseconds hold 59,999 whole milliseconds, one short of the cooldown of 60,000.
  // Rounding up here would let the rule fire early.
  EXPECT_TRUE(take_firing_rules(list, "follow", {}, t + 59'999'999us).empty()) << "a partial millisecond is not one";
  // The boundary is inclusive: exactly 60,000 ms elapsed is enough. This firing also moves the
  // stamp to t + 60s, which the next check relies on.
  EXPECT_EQ(take_firing_rules(list, "follow", {}, t + 60s).size(), 1u);
  // Now t lies 60 seconds before the stamp. The difference is negative, and read as an unsigned
  // number it would be huge and would pass any cooldown.
  EXPECT_TRUE(take_firing_rules(list, "follow", {}, t).empty()) << "earlier than the last firing counts as no time at all";
}

// StateFixture supplies the folder in root and the application state, so each test works on its
// own rules file.
struct RulesStore : ::testing::Test, testing::StateFixture {
  std::filesystem::path file() const { return model::rules_path(root.path()); }
  // Parses the file again, so comparisons are by value and not by layout. The result is
  // dereferenced unchecked: the file must exist and hold valid JSON.
  Value saved() const { return *json::json_from_text(test::slurp(file())); }
};

TEST_F(RulesStore, set_rules_takes_both_forms_refuses_others_and_clears_cooldowns) {
  const Value one = model::rules_to_json({rule("r1", {.type = "follow"}, 60'000)});
  // The same rules are given once as a bare array and once wrapped in an object. The second pass
  // replaces the first, so the list still holds a single r1, and either way the file gets the form
  // that rules_document builds.
  for (const Value& form : {one, Value{{"rules", one}}}) {
    ASSERT_TRUE(set_rules(*state, form));
    EXPECT_EQ(saved(), model::rules_document(state->rule_list.copy()));
    EXPECT_THAT(ids(state->rule_list.copy()), ::testing::ElementsAre("r1"));
  }
  // The stamp has to be set through with(), which works on the live list; copy() hands out a
  // separate vector.
  state->rule_list.with([](std::vector<Rule>& l) { l[0].last_fired = Clock::now(); });
  ASSERT_TRUE(set_rules(*state, one));
  EXPECT_FALSE(state->rule_list.copy()[0].last_fired) << "a replacement starts every cooldown over";

  struct Bad {
    Value value;
    const char* prefix;
  };
  // The first three values have no recognisable shape at the top and are told what was expected.
  // The last three get past that and fail on the content of the list, so only the common start of
  // the message is fixed.
  for (const auto& bad : {Bad{Value::object(), "bad rules: expected"}, Bad{Value{{"rule", one}}, "bad rules: expected"},
                          Bad{Value(3), "bad rules: expected"}, Bad{Value{{"rules", 5}}, "bad rules: "},
                          Bad{Value{{"rules", Value::object()}}, "bad rules: "},
                          Bad{Value::array({Value{{"trigger", 3}}}), "bad rules: "}}) {
    auto refused = set_rules(*state, bad.value);
    ASSERT_FALSE(refused) << bad.value;
    EXPECT_THAT(refused.error().message, ::testing::StartsWith(bad.prefix));
    // The new list must be read completely before the live one is replaced, or a bad request would
    // leave the rules half changed or gone.
    EXPECT_THAT(ids(state->rule_list.copy()), ::testing::ElementsAre("r1")) << "the live list stays";
  }
  // An empty list is a valid replacement, not a bad one: it is how all rules are removed.
  ASSERT_TRUE(set_rules(*state, Value{{"rules", Value::array()}}));
  EXPECT_EQ(saved(), Value::parse(R"({"rules":[]})"));
}

TEST_F(RulesStore, one_unreadable_rule_costs_only_that_rule) {
  const Value good = model::rules_to_json({rule("keep1", {.type = "follow"}), rule("keep2", {.type = "raid"})});
  // The broken rule stands between two good ones, so a loader that stopped at the first failure
  // would lose keep2.
  Value list = Value::array({good[0], Value{{"id", "broken"}, {"trigger", "not a trigger"}}, good[1]});
  test::put(file(), json::write_json_pretty(Value{{"rules", list}}));
  std::vector<std::string> reports;
  // The mark is taken before the load, because the load itself is expected to add to the log.
  testing::CrashLogMark mark;
  auto loaded = model::load_rules(root.path(), [&](std::string text) { reports.push_back(std::move(text)); });
  EXPECT_THAT(ids(loaded), ::testing::ElementsAre("keep1", "keep2"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], ::testing::HasSubstr("1 rule in rules.json could not be read"));
  EXPECT_THAT(reports[0], ::testing::HasSubstr("\"broken\""));
  // The copy's name has a part after the dash that the test does not know, so the folder is
  // searched for the prefix.
  bool kept = false;
  for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("rules.json.corrupt-", 0) == 0) {
      kept = true;
      const Value whole = Value{{"rules", list}};
      EXPECT_EQ(*json::json_from_text(test::slurp(entry.path())), whole) << "kept whole";
    }
  }
  EXPECT_TRUE(kept);
  // This write-back is what keeps the second load below quiet: by then the file no longer holds
  // the broken rule.
  EXPECT_EQ(saved(), model::rules_document(loaded)) << "the readable rules are written back";
  EXPECT_FALSE(mark.lines().empty());
  reports.clear();
  EXPECT_THAT(ids(model::load_rules(root.path(), [&](std::string t) { reports.push_back(t); })),
              ::testing::ElementsAre("keep1", "keep2"));
  EXPECT_TRUE(reports.empty()) << "reported once, not at every start";
}

TEST_F(RulesStore, load_reads_both_file_forms_and_empty_ones) {
  const Value one = model::rules_to_json({rule("r1", {.type = "follow"})});
  struct Case {
    Value doc;
    std::vector<std::string> ids;
  };
  // In the last case "rules" is an object instead of an array. Loading reads that as no rules,
  // whereas set_rules refuses the same value.
  for (const auto& c : {Case{one, {"r1"}}, Case{Value{{"rules", one}}, {"r1"}}, Case{Value::array(), {}},
                        Case{Value{{"rules", Value::array()}}, {}}, Case{Value{{"rules", Value::object()}}, {}}}) {
    test::put(file(), json::write_json_pretty(c.doc));
    EXPECT_EQ(ids(model::load_rules(root.path())), c.ids) << c.doc;
  }
}

TEST_F(RulesStore, get_rules_tells_the_dashboard_once_what_loading_left_out) {
  // The sink has to exist before get_rules is called, since the pending problem is sent during
  // that call.
  app::RecordingDashboardSink events;
  note_rules_load_problem("1 rule in rules.json could not be read");
  EXPECT_EQ(get_rules(*state), Value::parse(R"({"rules":[]})"));
  (void)get_rules(*state);
  auto sent = events.payloads("listener");
  // The size counts events of every kind after two calls of get_rules, so the second call must
  // find the noted problem already used up.
  ASSERT_EQ(events.events().size(), 1u) << "said once";
  EXPECT_EQ(sent.at(0), Value::parse(R"({"kind":"status","text":"1 rule in rules.json could not be read"})"));
}

}  // namespace
}  // namespace gc::automation
