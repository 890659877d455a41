/*
 * Sends JSON bodies through a Dispatcher to small probe commands on a fake host, then compares the
 * answer or refusal text word for word. A case's text is parsed, passed to call_and_wait, bound to
 * the probe's parameters and echoed back as JSON, so one string comparison covers both acceptance
 * and conversion. The BindingTable tests share a fixture whose `ran` list collects the names of
 * the bodies that record themselves, which lets a test show that a refused call did not reach its
 * body. Further tests look at the error kind beside the text and at the argument list a command
 * declares.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/binding.hpp"
#include "commands/dispatcher.hpp"
#include "fake_host.hpp"

namespace gc::commands {
namespace {

using testing::FakeHost;

// Each probe binds one argument of one type word and answers what was bound, so a case shows exactly what the
// binding accepted or which text it refused with.
std::vector<Command> probe_table(std::vector<std::string>* ran) {
  std::vector<Command> t;
  // Captures the pointer and not the list, so the list has to outlive the commands built here. A
  // null `ran` turns the recording off while the probes still answer.
  auto note = [ran](const char* what) {
    if (ran) ran->push_back(what);
  };
  // Two required keys of different types follow a state parameter that takes no key. The refusal
  // text therefore tells which parameter was reached first, and the reply object shows both bound
  // values together.
  t.push_back(command(
      "set_alert_sync",
      [note](app::AppState&, bool enabled, std::uint32_t seconds) {
        note("set_alert_sync");
        return json::Value{{"enabled", enabled}, {"seconds", seconds}};
      },
      state, arg<bool>("enabled"), arg<std::uint32_t>("seconds")));
  // These probes hand the bound value straight back, so a value changed or cut short while binding
  // would show up in the reply.
  t.push_back(command("take_string", [](std::string v) { return v; }, arg<std::string>("value")));
  t.push_back(command("take_bool", [](bool v) { return v; }, arg<bool>("value")));
  t.push_back(command("take_u16", [](std::uint16_t v) { return v; }, arg<std::uint16_t>("value")));
  t.push_back(command("take_u32", [](std::uint32_t v) { return v; }, arg<std::uint32_t>("value")));
  t.push_back(command("take_u64", [](std::uint64_t v) { return v; }, arg<std::uint64_t>("value")));
  t.push_back(command("take_i64", [](std::int64_t v) { return v; }, arg<std::int64_t>("value")));
  // The widening to double is exact, so the reply exposes the rounding to 32 bits: 0.1 comes back
  // as 0.10000000149011612.
  t.push_back(command("take_f32", [](float v) { return json::Value(static_cast<double>(v)); }, arg<float>("value")));
  t.push_back(command("take_f64", [](double v) { return json::Value(v); }, arg<double>("value")));
  t.push_back(command("take_any", [](json::Value v) { return v; }, arg<json::Value>("value")));
  t.push_back(command("take_strings", [](std::vector<std::string> v) { return v; },
                      arg<std::vector<std::string>>("value")));
  // An empty optional answers the text "absent", which cannot be mistaken for a bound number.
  t.push_back(command(
      "take_optional_u32",
      [](std::optional<std::uint32_t> v) { return v ? json::Value(*v) : json::Value("absent"); },
      opt<std::uint32_t>("value")));
  // Here "absent" also separates an empty optional from a bound JSON null, which would otherwise
  // both read as null in the reply.
  t.push_back(command(
      "take_optional_any", [](std::optional<json::Value> v) { return v ? *v : json::Value("absent"); },
      opt<json::Value>("value")));
  // Puts a required and an optional key into one reply, with `-` marking an empty second value:
  // `a` alone gives "a/-", while `abc` with `v1` gives "abc/v1".
  t.push_back(command(
      "take_clientId_voiceId",
      [](std::string a, std::optional<std::string> b) { return a + "/" + b.value_or("-"); },
      arg<std::string>("clientId"), opt<std::string>("voiceId")));
  t.push_back(command(
      "get_sounds_like",
      [note](app::AppState&) {
        note("get_sounds_like");
        return json::Value::array();
      },
      state));
  // Both parameters can fail in the same call, the state for want of registration and the key for
  // being left out, so the refusal shows which is checked first.
  t.push_back(command(
      "needs_state_then_key",
      [note](app::AppState&, std::string) {
        note("needs_state_then_key");
        return std::monostate{};
      },
      state, arg<std::string>("name")));
  t.push_back(command(
      "needs_tts",
      [note](app::TtsState&) {
        note("needs_tts");
        return true;
      },
      tts_state));
  // Takes the host itself and declares no key, so nothing in the argument body can make it fail.
  t.push_back(command("no_keyed_args", [](CommandHost&) { return std::string("fine"); }, app));
  return t;
}

// `expected` is read in two ways: with `ok` true it is compared with the answer's JSON text,
// quotes included, and with `ok` false with the plain error text.
struct Case {
  std::string command;
  std::string args;  // JSON text of the argument body
  bool ok;
  std::string expected;  // the answer's JSON text, or the rejection text
};

// GoogleTest builds a new fixture for each test, so `ran` starts empty and changes to the host's
// flags do not carry over into the next test.
class BindingTable : public ::testing::Test {
 protected:
  FakeHost host;
  std::vector<std::string> ran;
  // Has to stay below `host` and `ran`: members are built in declaration order, and the table
  // takes the address of `ran` while the dispatcher takes the host. Destruction runs backwards, so
  // the dispatcher goes first.
  Dispatcher dispatcher{probe_table(&ran), host};

  // Runs the cases in order on the one dispatcher, so recorded names add up over the cases and
  // over several calls of check within a test.
  void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + " " + c.args);
      auto body = json::json_from_text(c.args);
      // A failed ASSERT leaves check but not the test that called it: the remaining cases are
      // skipped, and the caller goes on with its next statement. The parsed body is dereferenced
      // just below, so this cannot be an EXPECT.
      ASSERT_TRUE(body) << body.error().message;
      Answer a = testing::call_and_wait(dispatcher, c.command, *body);
      EXPECT_EQ(a.ok, c.ok);
      EXPECT_EQ(c.ok ? a.json : a.error, c.expected);
      if (!a.ok) {
        // A refusal carries its text twice, plain in `error` and as a JSON string in `json`, where
        // quotes inside the text are escaped. This keeps the two forms in step.
        EXPECT_EQ(a.json, json::write_json_compact(json::Value(c.expected)));
      }
    }
  }
};

// Binding follows declaration order. With `{}` both keys are missing and `enabled` is named, being
// declared first; with `{"enabled":true}` the first parameter binds and `seconds` is named. The
// order of keys in the body plays no part.
TEST_F(BindingTable, missing_keys_name_the_first_declared_key_and_the_command_twice) {
  check({
      {"set_alert_sync", R"({"enabled":true})", false,
       "invalid args `seconds` for command `set_alert_sync`: command set_alert_sync missing required key seconds"},
      {"set_alert_sync", R"({})", false,
       "invalid args `enabled` for command `set_alert_sync`: command set_alert_sync missing required key enabled"},
      {"set_alert_sync", R"({"seconds":5})", false,
       "invalid args `enabled` for command `set_alert_sync`: command set_alert_sync missing required key enabled"},
      // A body that is not an object has no keys at all.
      {"set_alert_sync", R"([true,5])", false,
       "invalid args `enabled` for command `set_alert_sync`: command set_alert_sync missing required key enabled"},
      {"set_alert_sync", R"("enabled")", false,
       "invalid args `enabled` for command `set_alert_sync`: command set_alert_sync missing required key enabled"},
      {"set_alert_sync", R"(null)", false,
       "invalid args `enabled` for command `set_alert_sync`: command set_alert_sync missing required key enabled"},
      // Keys match exactly: no case folding, no snake_case fallback.
      {"take_clientId_voiceId", R"({"client_id":"x"})", false,
       "invalid args `clientId` for command `take_clientId_voiceId`: command take_clientId_voiceId missing required "
       "key clientId"},
      {"take_clientId_voiceId", R"({"ClientId":"x"})", false,
       "invalid args `clientId` for command `take_clientId_voiceId`: command take_clientId_voiceId missing required "
       "key clientId"},
  });
}

// In the first case both values have the wrong type, yet the text speaks of `enabled` alone,
// because binding stops at the first failure. In the third, `Enabled` holding "junk" counts as one
// more unknown key and does not disturb the exact match.
TEST_F(BindingTable, first_failing_parameter_decides_and_extra_keys_are_ignored) {
  check({
      {"set_alert_sync", R"({"enabled":"yes","seconds":"x"})", false,
       "invalid args `enabled` for command `set_alert_sync`: invalid type: string \"yes\", expected a boolean"},
      {"set_alert_sync", R"({"enabled":true,"seconds":-3})", false,
       "invalid args `seconds` for command `set_alert_sync`: invalid value: integer `-3`, expected u32"},
      {"set_alert_sync", R"({"enabled":true,"seconds":5,"extra":{"deep":[1,2]},"Enabled":"junk"})", true,
       R"({"enabled":true,"seconds":5})"},
      {"take_clientId_voiceId", R"({"clientId":"abc","voiceId":"v1","other":null})", true, R"("abc/v1")"},
  });
}

// Two refusals are kept apart: "invalid type" when the JSON value is not an integer, and "invalid
// value" when it is one but does not fit. For u32, 4294967295 binds, 4294967296 is an invalid
// value, and 1.0 is an invalid type although it is a whole number. The limits on both sides are
// listed so that a narrowing conversion that wraps around would be noticed.
TEST_F(BindingTable, integer_type_words_refuse_floats_strings_and_out_of_range_values) {
  const std::string u32 = "invalid args `value` for command `take_u32`: ";
  check({
      {"take_u32", R"({"value":5})", true, "5"},
      {"take_u32", R"({"value":0})", true, "0"},
      {"take_u32", R"({"value":4294967295})", true, "4294967295"},
      {"take_u32", R"({"value":1.0})", false, u32 + "invalid type: floating point `1.0`, expected u32"},
      {"take_u32", R"({"value":5e0})", false, u32 + "invalid type: floating point `5.0`, expected u32"},
      {"take_u32", R"({"value":"5"})", false, u32 + "invalid type: string \"5\", expected u32"},
      {"take_u32", R"({"value":-1})", false, u32 + "invalid value: integer `-1`, expected u32"},
      {"take_u32", R"({"value":4294967296})", false, u32 + "invalid value: integer `4294967296`, expected u32"},
      {"take_u32", R"({"value":true})", false, u32 + "invalid type: boolean `true`, expected u32"},
      {"take_u32", R"({"value":null})", false, u32 + "invalid type: null, expected u32"},
      {"take_u32", R"({"value":[1]})", false, u32 + "invalid type: sequence, expected u32"},
      {"take_u32", R"({"value":{"n":1}})", false, u32 + "invalid type: map, expected u32"},
      {"take_u32", R"({"value":"a\"b\\c"})", false, u32 + R"(invalid type: string "a\"b\\c", expected u32)"},
      {"take_u16", R"({"value":65535})", true, "65535"},
      {"take_u16", R"({"value":65536})", false,
       "invalid args `value` for command `take_u16`: invalid value: integer `65536`, expected u16"},
      {"take_u64", R"({"value":18446744073709551615})", true, "18446744073709551615"},
      {"take_u64", R"({"value":-1})", false,
       "invalid args `value` for command `take_u64`: invalid value: integer `-1`, expected u64"},
      // Beyond 64 bits the number is read as a float.
      {"take_u64", R"({"value":18446744073709551616})", false,
       "invalid args `value` for command `take_u64`: invalid type: floating point `1.8446744073709552e+19`, "
       "expected u64"},
      {"take_i64", R"({"value":-9223372036854775808})", true, "-9223372036854775808"},
      {"take_i64", R"({"value":9223372036854775807})", true, "9223372036854775807"},
      {"take_i64", R"({"value":9223372036854775808})", false,
       "invalid args `value` for command `take_i64`: invalid value: integer `9223372036854775808`, expected i64"},
      {"take_i64", R"({"value":2.5})", false,
       "invalid args `value` for command `take_i64`: invalid type: floating point `2.5`, expected i64"},
  });
}

// Integers are accepted for float words and answered as floats, so 2 comes back as 2.0. 1e39 fits
// a 64-bit float but lies beyond the 32-bit maximum of about 3.4e38, and it is bound as infinity
// instead of being refused.
TEST_F(BindingTable, float_type_words_take_any_number_and_nothing_else) {
  check({
      {"take_f64", R"({"value":2})", true, "2.0"},
      {"take_f64", R"({"value":-7})", true, "-7.0"},
      {"take_f64", R"({"value":0.25})", true, "0.25"},
      {"take_f64", R"({"value":"2"})", false,
       "invalid args `value` for command `take_f64`: invalid type: string \"2\", expected f64"},
      {"take_f32", R"({"value":1})", true, "1.0"},
      // Rounded to 32 bits, then widened exactly.
      {"take_f32", R"({"value":0.1})", true, "0.10000000149011612"},
      // Beyond the 32-bit range: infinity, which a reply writes as null.
      {"take_f32", R"({"value":1e39})", true, "null"},
      {"take_f32", R"({"value":-1e39})", true, "null"},
      {"take_f32", R"({"value":false})", false,
       "invalid args `value` for command `take_f32`: invalid type: boolean `false`, expected f32"},
  });
}

// A list is bound element by element, and one bad element refuses the whole list with that
// element's own text: `["a",1]` reports integer `1`, without its position. Objects come back with
// sorted keys, which is why the `any` case sends `b` before `a` and expects `a` first.
TEST_F(BindingTable, strings_bools_lists_and_any) {
  check({
      {"take_string", R"({"value":"h\u00e9 \"q\""})", true, R"("hé \"q\"")"},
      {"take_string", R"({"value":null})", false,
       "invalid args `value` for command `take_string`: invalid type: null, expected a string"},
      {"take_string", R"({"value":12})", false,
       "invalid args `value` for command `take_string`: invalid type: integer `12`, expected a string"},
      {"take_bool", R"({"value":1})", false,
       "invalid args `value` for command `take_bool`: invalid type: integer `1`, expected a boolean"},
      {"take_bool", R"({"value":false})", true, "false"},
      {"take_strings", R"({"value":[]})", true, "[]"},
      {"take_strings", R"({"value":["a","b"]})", true, R"(["a","b"])"},
      {"take_strings", R"({"value":["a",1]})", false,
       "invalid args `value` for command `take_strings`: invalid type: integer `1`, expected a string"},
      {"take_strings", R"({"value":{"0":"a"}})", false,
       "invalid args `value` for command `take_strings`: invalid type: map, expected a sequence"},
      {"take_strings", R"({"value":"a"})", false,
       "invalid args `value` for command `take_strings`: invalid type: string \"a\", expected a sequence"},
      // A required `any` takes null as its value; it is still required.
      {"take_any", R"({"value":null})", true, "null"},
      {"take_any", R"({"value":{"b":[1,{"z":null}],"a":1}})", true, R"({"a":1,"b":[1,{"z":null}]})"},
      {"take_any", R"({})", false,
       "invalid args `value` for command `take_any`: command take_any missing required key value"},
  });
}

// Optional excuses a key that is missing or null, not a value of the wrong type: "7" and 7.5 are
// still refused. A body of `[7]` has no keys, so it gives absent as `{}` does. For an optional
// `any`, false is a real value and stays false, while null becomes absent.
TEST_F(BindingTable, optional_keys_bind_absent_for_missing_or_null) {
  check({
      {"take_optional_u32", R"({})", true, R"("absent")"},
      {"take_optional_u32", R"({"value":null})", true, R"("absent")"},
      {"take_optional_u32", R"({"value":7})", true, "7"},
      {"take_optional_u32", R"([7])", true, R"("absent")"},
      {"take_optional_u32", R"({"value":"7"})", false,
       "invalid args `value` for command `take_optional_u32`: invalid type: string \"7\", expected u32"},
      {"take_optional_u32", R"({"value":7.5})", false,
       "invalid args `value` for command `take_optional_u32`: invalid type: floating point `7.5`, expected u32"},
      {"take_optional_any", R"({"value":null})", true, R"("absent")"},
      {"take_optional_any", R"({"value":false})", true, "false"},
      {"take_clientId_voiceId", R"({"clientId":"a","voiceId":null})", true, R"("a/-")"},
  });
}

TEST_F(BindingTable, a_command_without_keyed_parameters_ignores_its_argument_body) {
  check({
      {"no_keyed_args", R"({})", true, R"("fine")"},
      {"no_keyed_args", R"({"anything":[1,2,3]})", true, R"("fine")"},
      {"no_keyed_args", R"("not an object")", true, R"("fine")"},
      {"no_keyed_args", R"(null)", true, R"("fine")"},
  });
  // These two bytes are not JSON text at all, and the call still succeeds because no parameter
  // reads the payload.
  Answer a = testing::call_and_wait(dispatcher, "no_keyed_args", RawBytes{std::byte{1}, std::byte{2}});
  EXPECT_TRUE(a.ok);
}

// A byte payload is treated differently from a JSON body that is no object. The latter has no
// keys, so an optional parameter binds absent; bytes are refused as soon as a keyed parameter is
// reached, even an optional one.
TEST_F(BindingTable, raw_byte_payloads_are_refused_for_keyed_arguments_required_or_optional) {
  struct RawCase {
    std::string command, text;
  };
  std::vector<RawCase> cases = {
      {"set_alert_sync",
       "invalid args `enabled` for command `set_alert_sync`: command set_alert_sync expected a value for key enabled "
       "but the IPC call used a bytes payload"},
      {"take_optional_u32",
       "invalid args `value` for command `take_optional_u32`: command take_optional_u32 expected a value for key "
       "value but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    // The bytes spell `{}`, which as JSON would bind the optional u32 to absent. The refusal shows
    // that a byte payload is not parsed as JSON on the way.
    Answer a = testing::call_and_wait(dispatcher, c.command, RawBytes{std::byte{'{'}, std::byte{'}'}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.text);
  }
  // Of the two probes called here, set_alert_sync is the one that records itself, so the empty
  // list speaks for that body.
  EXPECT_TRUE(ran.empty());
}

// A body's error reaches the shell with its kind beside the unchanged text; a binding refusal is of no kind.
TEST(BindingKinds, a_bodys_error_kind_rides_beside_its_text) {
  FakeHost host;
  std::vector<Command> table;
  table.push_back(command(
      "missing", [](CommandHost&) -> Result<void> { return fail(ErrorKind::not_found, "no such thing"); }, app));
  // Fails without naming a kind, which is expected to arrive as ErrorKind::other.
  table.push_back(command("plain", [](CommandHost&) -> Result<int> { return fail("broke"); }, app));
  // The body would fail with `offline`, but the call below sends no `name`, so the binding refuses
  // first. Seeing `other` and not `offline` proves that the body did not run.
  table.push_back(command(
      "keyed", [](CommandHost&, std::string) -> Result<void> { return fail(ErrorKind::offline, "x"); }, app,
      arg<std::string>("name")));
  Dispatcher dispatcher{std::move(table), host};
  struct Case {
    std::string command;
    std::string text;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"missing", "no such thing", ErrorKind::not_found},
      {"plain", "broke", ErrorKind::other},
      {"keyed", "invalid args `name` for command `keyed`: command keyed missing required key name", ErrorKind::other},
  };
  for (const auto& c : cases) {
    Answer a = testing::call_and_wait(dispatcher, c.command, json::Value::object());
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_EQ(a.error, c.text) << c.command;
    EXPECT_EQ(a.kind, c.kind) << c.command;
  }
}

// Turns off both registrations and expects each state parameter to be refused by its own field
// name, `state` or `ttsState`.
TEST_F(BindingTable, unregistered_state_is_refused_before_any_key_and_nothing_runs) {
  host.state_registered = false;
  host.tts_registered = false;
  check({
      {"get_sounds_like", R"({})", false,
       "state not managed for field `state` on command `get_sounds_like`. You must call `.manage()` before using "
       "this command"},
      // `state` comes first in declaration order, so a missing key is never reported instead.
      {"needs_state_then_key", R"({})", false,
       "state not managed for field `state` on command `needs_state_then_key`. You must call `.manage()` before "
       "using this command"},
      {"needs_tts", R"({})", false,
       "state not managed for field `ttsState` on command `needs_tts`. You must call `.manage()` before using this "
       "command"},
  });
  EXPECT_TRUE(ran.empty());

  // The same dispatcher now answers the calls it has just refused, so registration is looked up at
  // the time of a call and not fixed when the dispatcher is built.
  host.state_registered = true;
  host.tts_registered = true;
  check({{"get_sounds_like", R"({})", true, "[]"}, {"needs_tts", R"({})", true, "true"}});
  // Exactly two names, in call order: the refused calls earlier in this test left nothing behind.
  EXPECT_EQ(ran, (std::vector<std::string>{"get_sounds_like", "needs_tts"}));
}

// The state parameter adds no entry, so four parameters give three arguments. The optional mark
// goes after the whole word, list brackets included: `string[]?` is an optional list, not a list
// of optional strings.
TEST(CommandDescriptors, list_keyed_arguments_with_their_type_words_in_declaration_order) {
  auto c = command(
      "poll_control",
      [](app::AppState&, std::string, std::optional<std::string>, std::optional<std::vector<std::string>>) {},
      state, arg<std::string>("action"), opt<std::string>("question"), opt<std::vector<std::string>>("options"));
  ASSERT_EQ(c.args.size(), 3u);
  EXPECT_EQ(c.args[0].key, "action");
  EXPECT_EQ(c.args[0].type, "string");
  EXPECT_EQ(c.args[1].type, "string?");
  EXPECT_EQ(c.args[2].key, "options");
  EXPECT_EQ(c.args[2].type, "string[]?");
  // A command built with `command` is Ordered unless told otherwise, while async_command yields
  // Async. This is checked on the descriptors alone, without a dispatcher.
  EXPECT_EQ(c.execution, Execution::Ordered);
  EXPECT_EQ(async_command("check_update", [] {}).execution, Execution::Async);
}

}  // namespace
}  // namespace gc::commands
