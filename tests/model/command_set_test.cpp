/*
 * Pins the JSON rules of the command set: which defaults apply, which inputs are refused and with
 * what message, and what is written back. Most tests feed one text to two readers, one that goes
 * through a parsed generic value and one that reads the text directly. Both must agree on the
 * record, but their errors differ: the text reader adds a line and column, and it notices repeated
 * keys that the generic value has already merged. Results are compared as records or through the
 * value form, so object key order does not matter there.
 */
#include "model/command_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::CommandSet;

// Goes through the generic value, so repeated keys are merged before the reader sees them. A
// failed read is recorded as a test failure, and the default record is returned so that the caller
// can continue.
CommandSet read_value(std::string_view text) {
  auto set = model::command_set_from_json(parse(text));
  EXPECT_TRUE(set.has_value()) << text << ": " << (set ? "" : set.error().message);
  return set ? *set : CommandSet{};
}

// Returns the reader's message for input that must be refused. If the read succeeds, the failure
// is recorded and the empty result also mismatches whatever message the caller expects.
std::string value_error(std::string_view text) {
  auto set = model::command_set_from_json(parse(text));
  EXPECT_FALSE(set.has_value()) << text;
  return set ? std::string() : set.error().message;
}

// Hands the text straight to the text reader, without a generic value in between. That is why its
// messages can carry a position and mention duplicate fields.
std::string text_error(std::string_view text) {
  auto set = model::command_set_from_text(text);
  EXPECT_FALSE(set.has_value()) << text;
  return set ? std::string() : set.error().message;
}

// A section key missing from the command set takes the section default; present as {} it takes the zero values.
TEST(CommandSetSections, missing_section_differs_from_empty_section) {
  // One section with two expected values: the one it has when its key is left out, and the one it
  // has when the key is present but holds nothing.
  struct Case {
    const char* key;
    const char* when_missing;
    const char* when_empty;
  };
  // For drops, leaving the key out gives amount 100 and keyword "!grab", while an empty object
  // gives 0 and "". Greet and store have the same value in both columns, because their defaults
  // are already empty.
  const std::vector<Case> cases = {
      {"loyalty",
       R"({"claim_command":"!points","enabled":false,"interval_min":5,"name":"points","per_interval":10})",
       R"({"claim_command":"","enabled":false,"interval_min":0,"name":"","per_interval":0})"},
      {"song_requests", R"({"command":"!sr","enabled":false})", R"({"command":"","enabled":false})"},
      {"clips",
       R"({"also_obs":false,"command":"!clip","cooldown":30,"enabled":false,"reply":"📎 Clip created by {user}! {url}"})",
       R"({"also_obs":false,"command":"","cooldown":0,"enabled":false,"reply":""})"},
      {"minigames",
       R"({"cooldown":20,"duel_command":"!duel","enabled":false,"gamble_command":"!gamble","max_bet":0,"min_bet":10,"slots_command":"!slots","win_chance":47})",
       R"({"cooldown":0,"duel_command":"","enabled":false,"gamble_command":"","max_bet":0,"min_bet":0,"slots_command":"","win_chance":0})"},
      {"drops",
       R"({"amount":100,"enabled":false,"interval_min":20,"keyword":"!grab","window_sec":60,"winners":1})",
       R"({"amount":0,"enabled":false,"interval_min":0,"keyword":"","window_sec":0,"winners":0})"},
      {"predictions", R"({"bet_command":"!bet","enabled":false})", R"({"bet_command":"","enabled":false})"},
      {"shoutout",
       R"({"enabled":false,"message":"📣 Everyone go show {name} some love — they just raided with {viewers}! ❤ {url}","min_viewers":1})",
       R"({"enabled":false,"message":"","min_viewers":0})"},
      {"greet", R"({"enabled":false,"message":""})", R"({"enabled":false,"message":""})"},
      {"store", "[]", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // An empty object lacks every section, so a single read supplies the missing form for
    // whichever key the row names.
    const json::Value missing = model::command_set_to_json(read_value("{}"));
    EXPECT_EQ(missing.at(c.key), parse(c.when_missing));
    // Builds a command set holding only this section, for example {"clips":{}}. The store is a
    // list, so its empty form has to be [] instead.
    const std::string empty_text = std::string(R"({")") + c.key + R"(":)" + (c.key == std::string("store") ? "[]" : "{}") + "}";
    EXPECT_EQ(model::command_set_to_json(read_value(empty_text)).at(c.key), parse(c.when_empty));
    // The chat bot reads the file's text with the same rules.
    auto from_text = model::command_set_from_text(empty_text);
    ASSERT_TRUE(from_text.has_value());
    // The text reader must produce the same zero values. If it filled an empty section with the
    // section default, the two readers would disagree about the same file.
    EXPECT_EQ(model::command_set_to_json(*from_text).at(c.key), parse(c.when_empty));
  }
}

TEST(CommandSetSections, default_texts_keep_their_exact_bytes) {
  const CommandSet set = model::default_command_set();
  // Sizes count UTF-8 bytes, not characters. The paper clip takes 4 bytes and the remaining 30 are
  // ASCII, which makes 34. An edit to a default text therefore has to update these numbers as
  // well.
  EXPECT_EQ(set.clips.reply.size(), 34u);
  EXPECT_EQ(set.shoutout.message.size(), 85u);
  // The heart stands alone: no variation selector U+FE0F after it.
  EXPECT_EQ(set.shoutout.message.find("\xEF\xB8\x8F"), std::string::npos);
  // A trip through the written text shows that the multi-byte characters survive both the writer
  // and the text reader.
  auto back = model::command_set_from_text(model::write_command_set_pretty(set));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->clips.reply, set.clips.reply);
  EXPECT_EQ(back->shoutout.message, set.shoutout.message);
}

TEST(CommandSetDefaults, empty_object_reads_as_the_default_command_set) {
  // Comparing with the default record covers all fields at once. The checks after it spell out
  // single values, so a change made to both sides together would still be noticed for those
  // fields.
  const CommandSet set = read_value("{}");
  EXPECT_EQ(set, model::default_command_set());
  EXPECT_TRUE(set.enabled);
  EXPECT_EQ(set.prefix, "!");
  EXPECT_TRUE(set.commands.empty());
  EXPECT_FALSE(set.greet.enabled);
  EXPECT_FALSE(set.quotes);
  EXPECT_FALSE(set.store_enabled);
  EXPECT_EQ(set.loyalty, model::default_loyalty());
}

// `enabled` is true when missing for the command set, a command, a timer and a store item; false elsewhere.
TEST(CommandSetDefaults, enabled_defaults_per_record) {
  // Each row gives the smallest text that reads for its record, so commands, timers and store
  // items carry their one required key and nothing else.
  struct Case {
    const char* text;
    const char* pointer;  // where `enabled` lands in the value form
    bool expected;
  };
  const std::vector<Case> cases = {
      {"{}", "/enabled", true},
      {R"({"commands":[{"trigger":"hi"}]})", "/commands/0/enabled", true},
      {R"({"timers":[{"message":"m"}]})", "/timers/0/enabled", true},
      {R"({"store":[{"command":"!buy"}]})", "/store/0/enabled", true},
      {R"({"greet":{}})", "/greet/enabled", false},
      {R"({"loyalty":{}})", "/loyalty/enabled", false},
      {R"({"clips":{}})", "/clips/enabled", false},
      {R"({"drops":{"keyword":"!x"}})", "/drops/enabled", false},
      {R"({"shoutout":{}})", "/shoutout/enabled", false},
  };
  for (const auto& c : cases) {
    const json::Value v = model::command_set_to_json(read_value(c.text));
    // The pointer walks the written value, so "/timers/0/enabled" means the first timer's flag.
    // Looking there also proves that the flag is written out although the input left it out.
    EXPECT_EQ(v.at(json::Value::json_pointer(c.pointer)), c.expected) << c.text;
  }
}

TEST(CommandSetDefaults, command_with_only_trigger_takes_field_defaults) {
  const CommandSet set = read_value(R"({"commands":[{"trigger":"so"}]})");
  ASSERT_EQ(set.commands.size(), 1u);
  // The expected record is built by the type's own initialisers. The reader's per-field defaults
  // and those initialisers must therefore stay equal, and changing one alone fails here.
  model::Command expected;
  expected.trigger = "so";
  EXPECT_EQ(set.commands[0], expected);
  EXPECT_FALSE(set.commands[0].panel.has_value());
  EXPECT_EQ(set.loyalty, model::default_loyalty());
}

TEST(CommandSetDefaults, panel_null_is_absent_and_empty_panel_is_present) {
  // An absent panel and a panel with default fields are different states. Null gives the first and
  // an empty object the second, so the reader must not fold one into the other.
  const CommandSet set = read_value(R"({"commands":[{"trigger":"a","panel":null},{"trigger":"b","panel":{}}]})");
  ASSERT_EQ(set.commands.size(), 2u);
  EXPECT_FALSE(set.commands[0].panel.has_value());
  ASSERT_TRUE(set.commands[1].panel.has_value());
  EXPECT_EQ(*set.commands[1].panel, model::Panel{});
}

// null is accepted only by `panel`; a default applies to a missing key, never to null.
TEST(CommandSetRefusals, null_and_wrong_kinds_fail_the_whole_read) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The expected part of a message names the kind wanted at that spot: a struct name for a section
  // or list entry, "a sequence" for a list, and a plain kind for a simple field. A wrong kind deep
  // inside, such as the number in a panel's lines, is reported for the inner value, with no path
  // to it.
  const std::vector<Case> cases = {
      {R"({"commands":null})", "invalid type: null, expected a sequence"},
      {R"({"timers":null})", "invalid type: null, expected a sequence"},
      {R"({"store":null})", "invalid type: null, expected a sequence"},
      {R"({"greet":null})", "invalid type: null, expected struct Greet"},
      {R"({"loyalty":null})", "invalid type: null, expected struct Loyalty"},
      {R"({"song_requests":null})", "invalid type: null, expected struct SongRequests"},
      {R"({"clips":true})", "invalid type: boolean `true`, expected struct Clips"},
      {R"({"minigames":5})", "invalid type: integer `5`, expected struct Minigames"},
      {R"({"drops":null})", "invalid type: null, expected struct Drops"},
      {R"({"predictions":null})", "invalid type: null, expected struct Predictions"},
      {R"({"shoutout":"loud"})", "invalid type: string \"loud\", expected struct Shoutout"},
      {R"({"loyalty":"points"})", "invalid type: string \"points\", expected struct Loyalty"},
      {R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"prefix":null})", "invalid type: null, expected a string"},
      {R"({"drops":{"enabled":null}})", "invalid type: null, expected a boolean"},
      {R"({"commands":[{"trigger":null}]})", "invalid type: null, expected a string"},
      {R"({"commands":[{"trigger":"a","aliases":null}]})", "invalid type: null, expected a sequence"},
      {R"({"commands":[{"trigger":"a","panel":{"lines":[1]}}]})", "invalid type: integer `1`, expected a string"},
      {R"({"commands":[5]})", "invalid type: integer `5`, expected struct Command"},
      {R"({"commands":[{"trigger":"a","panel":"x"}]})", "invalid type: string \"x\", expected struct Panel"},
      {R"({"timers":[true]})", "invalid type: boolean `true`, expected struct Timer"},
      {R"({"store":[null]})", "invalid type: null, expected struct StoreItem"},
  };
  for (const auto& c : cases) {
    // Shows that the error from the nested record comes out of the whole read unwrapped.
    EXPECT_EQ(value_error(c.text), c.message) << c.text;
    // Read straight from text, the same message carries its place.
    EXPECT_TRUE(text_error(c.text).starts_with(std::string(c.message) + " at line 1 column ")) << c.text;
  }
  // The top level follows the same rule: null is refused here, whereas an empty object would give
  // the defaults.
  EXPECT_EQ(value_error("null"), "invalid type: null, expected struct CommandSet");
  EXPECT_EQ(value_error(R"("x")"), "invalid type: string \"x\", expected struct CommandSet");
}

TEST(CommandSetRefusals, required_keys_fail_the_whole_read) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In the first and last rows a valid entry comes before the incomplete one. The read fails as a
  // whole instead of returning the good entry and dropping the bad one.
  const std::vector<Case> cases = {
      {R"({"commands":[{"trigger":"ok"},{"response":"no trigger"}]})", "missing field `trigger`"},
      {R"({"timers":[{"minutes":5}]})", "missing field `message`"},
      {R"({"store":[{"command":"!a"},{"name":"Hat"}]})", "missing field `command`"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(c.text), c.message) << c.text;
  // Reading a store item by itself gives the same message as reading it inside a command set.
  auto item = model::store_item_from_json_ref(parse(R"({"name":"Hat"})"));
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error().message, "missing field `command`");
}

TEST(CommandSetRefusals, integer_widths_and_kinds) {
  struct Case {
    const char* text;
    const char* message;  // nullptr: reads
  };
  // Two kinds of refusal are kept apart. A whole number outside the range is an invalid value,
  // such as -1 or 4294967296 for a 32-bit unsigned field. A number written with a fraction is an
  // invalid type, even 5.0, which is whole in value. Cost and points per interval are signed, so
  // negatives read. 9223372036854775808 is one above the signed 64-bit maximum.
  const std::vector<Case> cases = {
      {R"({"commands":[{"trigger":"a","cooldown":-1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"commands":[{"trigger":"a","cooldown":2.5}]})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"commands":[{"trigger":"a","cooldown":5.0}]})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"timers":[{"message":"m","minutes":4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"timers":[{"message":"m","minutes":4294967295}]})", nullptr},
      {R"({"store":[{"command":"!a","cost":-5}]})", nullptr},
      {R"({"store":[{"command":"!a","cost":9223372036854775808}]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"store":[{"command":"!a","cooldown":4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"store":[{"command":"!a","cooldown":1.5}]})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"loyalty":{"per_interval":-3}})", nullptr},
      {R"({"minigames":{"win_chance":-1}})", "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    if (c.message == nullptr) {
      const CommandSet set = read_value(c.text);
      // Accepted limits must also survive being written as a value and read again.
      EXPECT_EQ(model::command_set_from_json(model::command_set_to_json(set)).value(), set) << c.text;
    } else {
      EXPECT_EQ(value_error(c.text), c.message) << c.text;
    }
  }
  // The table only shows that the record round-trips, which a clamped number would do too. These
  // two checks pin the numbers that were actually stored.
  EXPECT_EQ(read_value(R"({"timers":[{"message":"m","minutes":4294967295}]})").timers[0].minutes, 4294967295u);
  EXPECT_EQ(read_value(R"({"store":[{"command":"!a","cost":-5}]})").store[0].cost, -5);
}

TEST(CommandSetArrays, positional_forms_and_their_length_errors) {
  // One text and the outcome for both readers. A separate text message is needed only where the
  // two readers word the same refusal differently.
  struct Case {
    const char* text;
    const char* value_message;  // nullptr: reads
    const char* text_message;   // prefix of the text reader's message; nullptr: same as value_message
  };
  // An array fills fields in declared order and may stop early, provided the required ones are
  // there. Command, timer and store item need their first field, so an empty array fails with
  // length 0, while an empty greet or loyalty reads. For an array that is too long, the value
  // reader knows the full length, such as 9 for the 8 command fields, while the text reader stops
  // after the last field and reports trailing characters.
  const std::vector<Case> cases = {
      {R"({"commands":[[]]})", "invalid length 0, expected struct Command with 8 elements", nullptr},
      {R"({"timers":[[]]})", "invalid length 0, expected struct Timer with 3 elements", nullptr},
      {R"({"store":[[]]})", "invalid length 0, expected struct StoreItem with 6 elements", nullptr},
      {R"({"commands":[["a",[],"",null,0,true,false,"",9]]})", "invalid length 9, expected fewer elements in array",
       "trailing characters"},
      {R"({"store":[["!a","",0,"",0,true,1]]})", "invalid length 7, expected fewer elements in array",
       "trailing characters"},
      {R"([true,"!",[],[],[false,""],false,[],[],[],[],false,[],[],[],[],1])",
       "invalid length 16, expected fewer elements in array", "trailing characters"},
      {R"({"commands":[["hi"]],"timers":[["every hour"]],"store":[["!buy"]],"greet":[],"loyalty":[]})", nullptr,
       nullptr},
      {"[]", nullptr, nullptr},
      {R"([false,"?"])", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.value_message == nullptr) {
      (void)read_value(c.text);
      // A form that reads as a value must also read as text.
      EXPECT_TRUE(model::command_set_from_text(c.text).has_value());
      continue;
    }
    EXPECT_EQ(value_error(c.text), c.value_message);
    // A null text message falls back to the value reader's wording, so both readers are checked on
    // the same refusal.
    const std::string expected_text = c.text_message ? c.text_message : c.value_message;
    EXPECT_TRUE(text_error(c.text).starts_with(expected_text + " at line 1 column ")) << text_error(c.text);
  }

  // Two elements set the enabled flag and the prefix. The fields after them keep their defaults,
  // exactly as missing keys would.
  const CommandSet two = read_value(R"([false,"?"])");
  CommandSet expected;
  expected.enabled = false;
  expected.prefix = "?";
  EXPECT_EQ(two, expected);
  EXPECT_EQ(read_value("[]"), model::default_command_set());

  // One element supplies the required field of each record. The enabled flags then come out true,
  // so the default of a short array matches the default of a missing key.
  const CommandSet short_forms = read_value(R"({"commands":[["hi"]],"timers":[["every hour"]],"store":[["!buy"]]})");
  EXPECT_EQ(short_forms.commands.at(0).trigger, "hi");
  EXPECT_TRUE(short_forms.commands.at(0).enabled);
  EXPECT_EQ(short_forms.timers.at(0).message, "every hour");
  EXPECT_TRUE(short_forms.timers.at(0).enabled);
  EXPECT_EQ(short_forms.store.at(0).command, "!buy");
  EXPECT_TRUE(short_forms.store.at(0).enabled);
}

TEST(CommandSetText, repeated_key_is_last_wins_as_value_and_an_error_as_text) {
  const std::string text = R"({"prefix":"!","prefix":"?"})";
  // Parsing into a generic value keeps the later "?" and drops the earlier "!", so this reader
  // cannot know that there were two.
  EXPECT_EQ(read_value(text).prefix, "?");
  EXPECT_TRUE(text_error(text).starts_with("duplicate field `prefix` at line 1 column "));
  // Inside a section too.
  EXPECT_TRUE(text_error(R"({"drops":{"amount":1,"amount":2}})").starts_with("duplicate field `amount`"));
}

TEST(CommandSetText, unknown_keys_are_skipped_at_every_level_and_dropped_on_write) {
  // Unknown keys sit at the top level, in a command, in its panel and in a section, with nested
  // values among them. The text reader has to step over each complete value to find the next key.
  const std::string text =
      R"({"extra":{"deep":[1,2,{"x":null}]},"commands":[{"trigger":"a","note":[1],"panel":{"title":"T","glow":true}}],)"
      R"("loyalty":{"bonus":1}})";
  auto set = model::command_set_from_text(text);
  ASSERT_TRUE(set.has_value()) << set.error().message;
  const std::string written = model::write_command_set_pretty(*set);
  // This searches the whole written text. The four words must therefore not occur inside a known
  // key or a default text, or the check would fail for the wrong reason.
  for (const char* gone : {"extra", "note", "glow", "bonus"}) EXPECT_EQ(written.find(gone), std::string::npos) << gone;
  EXPECT_EQ(set->commands.at(0).panel->title, "T");
}

TEST(CommandSetText, every_form_reads_back_to_the_record_written) {
  // Values are chosen to differ from the defaults, so a field lost on the way would come back as
  // its default and break the comparison. The empty prefix is one such case, since the default is
  // "!".
  CommandSet set;
  set.enabled = false;
  set.prefix = "";
  set.commands.push_back({"so", {"shout", "s"}, "Go follow {target}", model::Panel{"Title", {"a", "b"}, 8, "#fff"}, 4,
                          false, true, "counter:+1"});
  set.commands.push_back({"plain", {}, "", std::nullopt, 0, true, false, ""});
  // The quotes, tab and backslash have to be escaped on writing and restored on reading. The
  // minutes sit at the 32-bit maximum.
  set.timers.push_back({"Hydrate \"now\"\t\\", 4294967295u, false});
  set.greet = {true, "Welcome, {user}!"};
  set.store.push_back({"!hat", "Hat", -5, "sound:s1", 30, false});
  set.store_enabled = true;
  // The default is 1 winner, so a zero has to be written out and read as present rather than
  // treated as unset.
  set.drops.winners = 0;

  auto from_text = model::command_set_from_text(model::write_command_set_pretty(set));
  ASSERT_TRUE(from_text.has_value()) << from_text.error().message;
  EXPECT_EQ(*from_text, set);
  // The value form has its own writer and reader, so the same record goes through that pair too.
  auto from_value = model::command_set_from_json(model::command_set_to_json(set));
  ASSERT_TRUE(from_value.has_value());
  EXPECT_EQ(*from_value, set);
  // An absent panel is written as null, not left out.
  EXPECT_NE(model::write_command_set_pretty(set).find("\"panel\": null"), std::string::npos);
}

TEST(CommandSetSections, section_readers_and_store_list) {
  // A single list may mix both entry forms. The second item gives command, name and cost by
  // position, and its missing enabled flag becomes true just as it does for the keyed one.
  auto items = model::store_items_from_json(parse(R"([{"command":"!a"},["!b","B",3]])"));
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[1].cost, 3);
  EXPECT_TRUE((*items)[1].enabled);
  EXPECT_EQ(model::store_items_to_json(*items), parse(R"([
    {"action":"","command":"!a","cooldown":0,"cost":0,"enabled":true,"name":""},
    {"action":"","command":"!b","cooldown":0,"cost":3,"enabled":true,"name":"B"}])"));

  // One incomplete item refuses the whole list, so the valid first item is not returned by itself.
  auto bad = model::store_items_from_json(parse(R"([{"command":"!a"},{"name":"x"}])"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "missing field `command`");
  EXPECT_EQ(model::store_items_from_json(parse("{}")).error().message, "invalid type: map, expected a sequence");

  // Read on its own, a section follows the rule for a section that is present: fields left out
  // become zero values. The amount is 0 here, not the 100 of the section default.
  auto drops = model::drops_from_json_ref(parse(R"({"enabled":true})"));
  ASSERT_TRUE(drops.has_value());
  EXPECT_EQ(*drops, (model::Drops{true, 0, "", 0, 0, 0}));
  // The second position is the gamble command, and the minimum bet that was left out is 0 instead
  // of the default 10.
  auto games = model::minigames_from_json_ref(parse(R"([true,"!g"])"));
  ASSERT_TRUE(games.has_value());
  EXPECT_EQ(games->gamble_command, "!g");
  EXPECT_EQ(games->min_bet, 0);
  // The record has eight fields, so the ninth element is refused.
  EXPECT_EQ(model::minigames_from_json_ref(parse(R"([false,"","","",0,0,0,0,1])")).error().message,
            "invalid length 9, expected fewer elements in array");
}

}  // namespace
}  // namespace gc::model_test
