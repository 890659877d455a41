/*
 * Covers automation rules from single records up to rules.json on disk. The record tests fix which
 * keys are required, what types they take and how absent options are written; the file tests save
 * and load through a data root. Strictness depends on the level: rules_from_document fails as a
 * whole on one bad rule, while load_rules drops that rule, keeps the rest and reports it in the
 * crash log. Saves protect the old content, through a copy of a file with unreadable rules and a
 * backup to fall back on when the file is damaged.
 */
#include "model/rules.hpp"

#include <gtest/gtest.h>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::Action;
using model::Rule;
using model::Trigger;

// A rule needs no keys at all. Without a trigger it gets one with an empty type, although a
// trigger object that is present must name its type.
TEST(RuleRecords, empty_rule_and_its_written_form) {
  const Rule r = model::rule_from_json(parse("{}")).value();
  EXPECT_EQ(r, Rule{});
  EXPECT_TRUE(r.enabled);
  EXPECT_EQ(model::rule_to_json(r),
            parse(R"({"actions":[],"cooldownMs":0,"enabled":true,"id":"","name":"",
                      "trigger":{"type":""}})"));
  // An empty array is a valid rule, unlike for a trigger or an action, which both refuse length 0.
  EXPECT_EQ(model::rule_from_json(parse("[]")).value(), Rule{});
}

TEST(RuleRecords, reader_table) {
  struct Case {
    const char* reader;  // rule, trigger or action
    const char* value;
    const char* error;  // nullptr: reads
  };
  // A null is fine for an optional field, as in the raid trigger, but not for enabled.
  // 18446744073709551616 is one more than a u64 can hold; it is parsed as a floating point number
  // and refused as such. A full array has six elements for a trigger, nine for an action and six
  // for a rule, and one more is an error.
  const std::vector<Case> cases = {
      {"trigger", R"({"type":"bits"})", nullptr},
      {"trigger", R"({"min":5})", "missing field `type`"},
      {"trigger", "[]", "invalid length 0, expected struct Trigger with 6 elements"},
      {"trigger", R"(["raid",null,10])", nullptr},
      {"trigger", R"(["a",1,2,"t","r","k",7])", "invalid length 7, expected fewer elements in array"},
      {"trigger", R"({"type":"bits","min":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {"trigger", R"({"type":"raid","minViewers":"10"})", "invalid type: string \"10\", expected i64"},
      {"trigger", "null", "invalid type: null, expected struct Trigger"},
      {"action", "[]", "invalid length 0, expected struct Action with 9 elements"},
      {"action", R"({"id":"s1"})", "missing field `type`"},
      {"action", R"({"type":"obs_source","seconds":-1})", "invalid value: integer `-1`, expected u64"},
      {"action", R"({"type":"obs_source","seconds":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"action", R"({"type":"obs_source","visible":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"action", R"(["a",null,null,null,null,null,null,null,null,1])", "invalid length 10, expected fewer elements in array"},
      {"rule", R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {"rule", R"({"cooldownMs":-1})", "invalid value: integer `-1`, expected u64"},
      {"rule", R"({"cooldownMs":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {"rule", R"({"actions":{}})", "invalid type: map, expected a sequence"},
      {"rule", R"({"trigger":"follow"})", "invalid type: string \"follow\", expected struct Trigger"},
      {"rule", R"(["a","b",true,["x"],[],0,1])", "invalid length 7, expected fewer elements in array"},
      {"rule", "true", "invalid type: boolean `true`, expected struct Rule"},
  };
  for (const auto& c : cases) {
    const json::Value v = parse(c.value);
    const std::string reader = c.reader;
    // The three readers return different result types. Reducing each to Result<void> with its
    // error kept lets one conditional expression choose between them.
    const auto error_of = [](const auto& result) -> Result<void> {
      if (result) return {};
      return std::unexpected(result.error());
    };
    // Any name other than rule or trigger ends up at the action reader, so a misspelt one in the
    // table would be tested as an action.
    const Result<void> r = reader == "rule"      ? error_of(model::rule_from_json(v))
                           : reader == "trigger" ? error_of(model::trigger_from_json(v))
                                                 : error_of(model::action_from_json(v));
    expect_read(r, c.error, reader + " " + c.value);
  }
}

TEST(RuleRecords, keys_are_exact_and_options_round_trip) {
  // Neither spelling is the exact key cooldownMs, so both are ignored as unknown and the value
  // stays 0.
  EXPECT_EQ(model::rule_from_json(parse(R"({"cooldown_ms":5000,"CooldownMs":1})")).value().cooldownMs, 0u);
  const Rule two = model::rule_from_json(parse(R"(["r_1","Bits"])")).value();
  EXPECT_EQ(two.id, "r_1");
  EXPECT_EQ(two.name, "Bits");
  EXPECT_TRUE(two.enabled);

  Rule r;
  r.id = "r_k3";
  r.name = "Raid clip";
  r.enabled = false;
  r.trigger = Trigger{"raid", -5, 10, "2000", "Hydrate", "kw"};
  // visible is false and seconds is 0: both are set values and must be written, not mistaken for
  // absent options. The second action leaves all but its type and text absent.
  r.actions = {Action{"obs_source", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Main", "Cam", false, 0},
               Action{"tts", std::nullopt, "{name} raided", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt}};
  r.cooldownMs = 30000;
  // Run-time state that must not reach the file.
  r.last_fired = std::chrono::steady_clock::now();

  const json::Value written = model::rule_to_json(r);
  EXPECT_EQ(written.at("actions").at(0).at("seconds"), 0);
  EXPECT_EQ(written.at("trigger").at("min"), -5);
  EXPECT_FALSE(written.contains("last_fired"));
  Rule back = model::rule_from_json(written).value();
  EXPECT_FALSE(back.last_fired.has_value());
  // The reader leaves last_fired empty, so it is copied over before the whole records are
  // compared. The comparison then speaks for the stored fields.
  back.last_fired = r.last_fired;
  EXPECT_EQ(back, r);
}

TEST(RuleRecords, documents_and_lists) {
  struct Case {
    const char* document;
    const char* error;  // nullptr: reads
    std::size_t count;
  };
  // Both an object with a rules key and a bare list are accepted, and a document with neither
  // counts as no rules. A rules key of the wrong type is an error, as is a single bad rule, even
  // after a good one.
  const std::vector<Case> cases = {
      {R"({"rules":[{"id":"a"},{"id":"b"}]})", nullptr, 2},
      {R"([{"id":"a"}])", nullptr, 1},
      {R"({"other":[]})", nullptr, 0},
      {"7", nullptr, 0},
      {R"({"rules":{}})", "invalid type: map, expected a sequence", 0},
      {R"({"rules":[{"id":"a"},{"trigger":{}}]})", "missing field `type`", 0},
  };
  for (const auto& c : cases) {
    auto rules = model::rules_from_document(parse(c.document));
    // The result may be dereferenced only if it holds a value, hence the size check inside the
    // condition.
    if (expect_read(rules, c.error, c.document)) {
      EXPECT_EQ(rules->size(), c.count) << c.document;
    }
  }
  EXPECT_EQ(model::rules_document({}), parse(R"({"rules":[]})"));
  EXPECT_EQ(model::rules_to_json({Rule{}}), model::rule_list_to_json({Rule{}}));
}

class RulesFile : public DataRootTest {
 protected:
  fs::path file() const { return imported() / "rules.json"; }
};

TEST_F(RulesFile, save_and_load_keep_order_and_every_key) {
  // The ids are deliberately out of alphabetical order (r_c, r_a, r_b), so a save or load that
  // sorted them would fail the comparison.
  std::vector<Rule> rules(3);
  rules[0].id = "r_c";
  rules[1].id = "r_a";
  rules[1].enabled = false;
  rules[2].id = "r_b";
  rules[2].trigger.type = "follow";
  ASSERT_TRUE(model::save_rules(root(), rules).has_value());
  const std::string text = read_text(file());
  EXPECT_TRUE(text.starts_with("{\n  \"rules\": [\n    {\n      \"actions\": [],\n      \"cooldownMs\": 0,"));
  EXPECT_EQ(model::load_rules(root()), rules);

  // Saving no rules writes a file with an empty list; it does not delete the file.
  ASSERT_TRUE(model::save_rules(root(), {}).has_value());
  EXPECT_EQ(read_text(file()), "{\n  \"rules\": []\n}");
  EXPECT_TRUE(model::load_rules(root()).empty());
}

// The automations editor's "any tier" and "no revert": the keys are left out of the file, never written as null.
TEST_F(RulesFile, absent_options_are_left_out_of_the_file) {
  Rule sub;
  sub.id = "r_s";
  sub.trigger.type = "subscribe";
  // Designated initializers leave the unnamed options at std::nullopt, and those are the keys that
  // must be missing from the text below.
  sub.actions = {Action{.type = "obs_source", .scene = "Main", .source = "Cam", .visible = true},
                 Action{.type = "sound", .id = "s1"}};
  ASSERT_TRUE(model::save_rules(root(), {sub}).has_value());
  EXPECT_EQ(read_text(file()), R"({
  "rules": [
    {
      "actions": [
        {
          "scene": "Main",
          "source": "Cam",
          "type": "obs_source",
          "visible": true
        },
        {
          "id": "s1",
          "type": "sound"
        }
      ],
      "cooldownMs": 0,
      "enabled": true,
      "id": "r_s",
      "name": "",
      "trigger": {
        "type": "subscribe"
      }
    }
  ]
})");
  EXPECT_EQ(model::load_rules(root()), std::vector<Rule>{sub});
}

TEST_F(RulesFile, a_bad_rule_leaves_the_others_and_one_crash_line_naming_it) {
  // The second rule has a valid trigger, but its action lacks a type, which is enough to drop the
  // whole rule.
  write_text(file(), R"({"rules":[{"id":"r_ok","trigger":{"type":"follow"}},)"
                     R"({"id":"r_bad","trigger":{"type":"bits"},"actions":[{"text":"no type"}]}]})");
  // The log may already hold lines, so its size is noted first and only what the load adds is
  // examined.
  const auto from = crash_log_size();
  const auto loaded = model::load_rules(root());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].id, "r_ok");
  std::vector<std::string> rule_lines;
  // Each crash line is a JSON object of its own. Filtering on source keeps lines from elsewhere
  // out of the count.
  for (const auto& line : crash_lines_since(from))
    if (parse(line).at("source") == "rules") rule_lines.push_back(parse(line).at("msg"));
  ASSERT_EQ(rule_lines.size(), 1u);
  // The position counts from 1, so the second entry is rule 2. The id is given as well, because a
  // position changes when rules are moved.
  EXPECT_EQ(rule_lines[0], "rules.json: 1 rule(s) left out: rule 2 (id \"r_bad\"): missing field `type`");

  // A missing file (and backup: the readable rules were saved back) is not a fault worth a line.
  fs::remove(file());
  // replace_extension swaps the last extension, which makes this rules.bak and not rules.json.bak.
  fs::remove(fs::path(file()).replace_extension(".bak"));
  const auto quiet = crash_log_size();
  EXPECT_TRUE(model::load_rules(root()).empty());
  EXPECT_TRUE(crash_lines_since(quiet).empty());
}

TEST_F(RulesFile, a_save_over_a_file_with_a_bad_rule_keeps_that_file_first) {
  // One readable and one unreadable rule. The kept copy must hold both, byte for byte, as the save
  // below replaces them with an empty list.
  const std::string with_bad_rule = R"({"rules":[{"id":"r_keep"},{"trigger":{}}]})";
  write_text(file(), with_bad_rule);
  const auto from = crash_log_size();
  ASSERT_TRUE(model::save_rules(root(), {}).has_value());
  int kept = 0;
  for (const auto& f : files_below(imported())) {
    if (f.string().starts_with("rules.json.corrupt-")) {
      ++kept;
      EXPECT_EQ(read_text(imported() / f), with_bad_rule);
    }
  }
  EXPECT_EQ(kept, 1);
  // Counts lines from any source, so the save as a whole may log just once.
  EXPECT_EQ(crash_lines_since(from).size(), 1u);
}

TEST_F(RulesFile, damaged_file_is_read_from_its_backup) {
  ASSERT_TRUE(model::save_rules(root(), {Rule{}}).has_value());
  Rule named;
  named.name = "second";
  // The second save is what leaves the first version as the backup. After the file is cut short,
  // the load therefore returns the unnamed rule, one save older than the latest.
  ASSERT_TRUE(model::save_rules(root(), {named}).has_value());
  write_text(file(), "{\"rules\": [");
  const auto rules = model::load_rules(root());
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0], Rule{});
}

}  // namespace
}  // namespace gc::model_test
