/*
 * Checks that a struct declared through the GC_RECORD macros can be read from and written to JSON
 * with exact results, down to the wording and column of each error. The small structs at the top
 * each set up one kind of field: required, defaulted, optional, custom codec, size or secret. The
 * tests read them along two routes, straight from text and through a generic json::Value, and
 * compare the outcomes. The routes share their messages, but the text route adds a line and
 * column, and the two differ on duplicate keys and overlong arrays. Expected columns are counted
 * by hand from the literal inputs, so editing an input means recounting them.
 */
#include "base/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gc::record_test {
namespace {

using json::Value;

// Serves as the nested element of Sample::items and as a document of its own. It is small enough
// for the object form and the array form to stand side by side in one list.
struct Inner {
  std::string name;
  std::vector<std::uint32_t> ids;
};
// `name` has neither a default nor an optional type, so leaving it out is an error. `ids` falls
// back to an empty list, which lets `{"name":"a"}` and `["b"]` both read.
GC_RECORD(Inner, "Inner", GC_FIELD(name), GC_FIELD(ids).or_default([] { return std::vector<std::uint32_t>{}; }))

struct Sample {
  std::string host;
  // The initialiser differs on purpose from the declared default below. A missing key must give
  // 4455, so a result of 0 would show that the initialiser had leaked through.
  std::uint16_t port = 0;
  // Optional without a declared default: a missing key reads as nullopt in the object form, but
  // the array form still has to supply an element for it.
  std::optional<std::string> scene;
  bool enabled = false;
  double ratio = 0;
  float volume = 0;
  std::vector<Inner> items;
  // Holds free-form JSON, so null is a legal value here, unlike in the typed fields with defaults.
  Value extra;
};
// The order of the fields matters twice: it is the order of elements in the array form and the
// order in which the text writers emit keys. Moving a field changes the expected strings in the
// writer tests and the point where the defaulted tail starts.
GC_RECORD(Sample, "Sample", GC_FIELD(host), GC_FIELD(port).or_default([] { return std::uint16_t{4455}; }),
          GC_FIELD(scene), GC_FIELD(enabled).or_default([] { return true; }),
          GC_FIELD(ratio).or_default([] { return 0.5; }), GC_FIELD(volume).or_default([] { return 1.0f; }),
          GC_FIELD(items).or_default([] { return std::vector<Inner>{}; }),
          GC_FIELD(extra).or_default([] { return Value(); }))

// Record-wide default: a missing key keeps the member initialiser, optional fields included.
struct Settings {
  bool enabled = true;
  std::string voice = "en";
  // An absent key leaves 3 here rather than nullopt, because the record-wide default also covers
  // optional fields.
  std::optional<std::uint32_t> limit = 3;
  std::int64_t cost = -1;
};
GC_RECORD_WITH_DEFAULTS(Settings, "Settings", GC_FIELD(enabled), GC_FIELD(voice), GC_FIELD(limit),
                        GC_FIELD_AS(cost, "cost_points"))

// Three required fields, for the positional form.
struct Triple {
  std::uint32_t a = 0;
  std::string b;
  // Being optional does not make it skippable in the array form, so `[1,"b"]` is too short and
  // `[1,"b",null]` is complete.
  std::optional<bool> c;
};
GC_RECORD(Triple, "Triple", GC_FIELD(a), GC_FIELD(b), GC_FIELD(c))

// A field that accepts either a number or a numeric string, and one left out while absent.
struct LooseNumber {
  // Peeks before reading, because the kind decides which reader may consume the token. `"42"`
  // takes the string branch and gives 42. Anything else goes to read_unsigned, whose last argument
  // becomes the "expected ..." part of the error, as `{"id":true}` shows.
  static Result<void> read(json::TextReader& r, std::uint64_t& out) {
    if (GC_TRY(r.peek_kind()) == json::Kind::string) {
      const std::string_view s = GC_TRY(r.read_string());
      out = std::stoull(std::string(s));
      return {};
    }
    out = GC_TRY(record::read_unsigned(r, UINT64_MAX, "a number or a string"));
    return {};
  }
  // Counterpart for the generic route. It must accept the same inputs and use the same expectation
  // text as the text reader, or the two routes would disagree.
  static Result<void> read(const Value& v, std::uint64_t& out) {
    if (v.is_string()) {
      out = std::stoull(v.get<std::string>());
      return {};
    }
    out = GC_TRY(record::read_unsigned(v, UINT64_MAX, "a number or a string"));
    return {};
  }
  // The output is a number even if the input was a string, so `{"id":"42"}` is written back with
  // `"id":42`.
  static void write(json::TextWriter& w, std::uint64_t v) { w.u64(v); }
  static Value to_value(std::uint64_t v) { return v; }
};

struct Custom {
  std::uint64_t id = 0;
  // Left out of the output while empty, in contrast to Sample::scene, which is written as null.
  std::optional<std::string> note;
  // Size has its own name in errors: a bad value is reported as "expected usize" and not by a
  // fixed-width name such as u64.
  record::Size count = 0;
};
GC_RECORD(Custom, "Custom", GC_FIELD_CODEC(id, "id", LooseNumber), GC_FIELD(note).omit_when_absent(),
          GC_FIELD(count).or_default([] { return record::Size{0}; }))

GC_RECORD_OPERATIONS(Sample, sample)

// Record-wide defaults with one field that must be given.
struct Keyed {
  // Marked required() below, so the empty string it starts with does not count as a default even
  // though the record as a whole has defaults.
  std::string key;
  std::uint32_t weight = 5;
  std::optional<std::string> note = "n";
};
GC_RECORD_WITH_DEFAULTS(Keyed, "Keyed", GC_FIELD(key).required(), GC_FIELD(weight), GC_FIELD(note))

// A size field without any codec named at the declaration.
struct Sized {
  record::Size cap = 200;
  // Puts Size inside a container, to show that the element type keeps its usize wording without a
  // codec being named.
  std::vector<record::Size> caps;
};
GC_RECORD_WITH_DEFAULTS(Sized, "Sized", GC_FIELD(cap), GC_FIELD(caps))

// A record holding a secret, and one that nests it.
struct Login {
  std::string token;
  std::uint64_t expires = 0;
  std::string user;
};
// One SecretText field changes error reporting for the whole record: text found in `expires` or
// `user` is not quoted either, since a misplaced token could land there.
GC_RECORD(Login, "Login", GC_FIELD_CODEC(token, "token", record::SecretText), GC_FIELD(expires), GC_FIELD(user))

struct Account {
  std::string label;
  Login login;
};
// Has no secret field of its own, so its own fields keep the normal error wording while everything
// read inside `login` follows Login's rule.
GC_RECORD(Account, "Account", GC_FIELD(label), GC_FIELD(login))

// Every error case runs both ways: from text (with the place) and through a generic value (without one).
struct ErrorCase {
  const char* text;
  const char* message;  // without place
  // Starts with a space, because it is appended directly to `message`.
  const char* place;    // text-mode suffix; nullptr when the text form fails differently (see below)
};

// Runs each case through from_text, from_json and from_json_ref. The input must be well-formed
// JSON, because the generic route has to parse it before the record reader can refuse it. Pure
// syntax errors therefore belong in tests that call from_text directly.
template <class T>
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto from_text = record::from_text<T>(c.text);
    ASSERT_FALSE(from_text.has_value());
    // With no place given, the text route only has to fail. Its own message is then checked by the
    // calling test.
    if (c.place != nullptr) {
      EXPECT_EQ(from_text.error().message, std::string(c.message) + c.place);
    }
    auto value = json::json_from_text(c.text);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    auto from_value = record::from_json<T>(*value);
    ASSERT_FALSE(from_value.has_value());
    EXPECT_EQ(from_value.error().message, c.message);
    EXPECT_EQ(record::from_json_ref<T>(*value).error().message, c.message);
  }
}

// Reads `text` as a T both ways and returns the two error messages ("" on success).
template <class T>
std::pair<std::string, std::string> read_both(const std::string& text) {
  // The parsed value is taken without a check for failure, so `text` must be valid JSON even where
  // T is expected to refuse it.
  auto t = record::from_text<T>(text);
  auto v = record::from_json<T>(json::json_from_text(text).value());
  return {t ? "" : t.error().message, v ? "" : v.error().message};
}

// Tests each integer type at its limits and one step beyond, plus wrong kinds of value for the
// other scalars.
TEST(RecordScalars, integer_width_boundaries) {
  using Reader = std::pair<std::string, std::string> (*)(const std::string&);
  struct Case {
    const char* type;
    // A pointer to one instantiation of read_both, which lets a single table cover many types.
    Reader read;
    const char* text;
    const char* message;  // "" when the value is accepted
  };
  // Whether a number is an integer is settled before the target type sees it. 9223372036854775808
  // still fits an unsigned 64-bit integer, so i64 reports an integer out of range.
  // 18446744073709551616 and -9223372036854775809 fit no 64-bit integer and are reported as
  // floating point. `1e2`, `1.0` and `-0` also count as floating point, so integer fields refuse
  // them although their values are whole.
  const std::vector<Case> cases = {
      {"u8", &read_both<std::uint8_t>, "255", ""},
      {"u8", &read_both<std::uint8_t>, "256", "invalid value: integer `256`, expected u8"},
      {"u8", &read_both<std::uint8_t>, "-1", "invalid value: integer `-1`, expected u8"},
      {"u8", &read_both<std::uint8_t>, "1.0", "invalid type: floating point `1.0`, expected u8"},
      {"u16", &read_both<std::uint16_t>, "65535", ""},
      {"u16", &read_both<std::uint16_t>, "65536", "invalid value: integer `65536`, expected u16"},
      {"u16", &read_both<std::uint16_t>, "-1", "invalid value: integer `-1`, expected u16"},
      {"u16", &read_both<std::uint16_t>, "1.0", "invalid type: floating point `1.0`, expected u16"},
      {"u32", &read_both<std::uint32_t>, "4294967295", ""},
      {"u32", &read_both<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"u32", &read_both<std::uint32_t>, "-1", "invalid value: integer `-1`, expected u32"},
      {"u32", &read_both<std::uint32_t>, "80.0", "invalid type: floating point `80.0`, expected u32"},
      {"u64", &read_both<std::uint64_t>, "18446744073709551615", ""},
      {"u64", &read_both<std::uint64_t>, "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"u64", &read_both<std::uint64_t>, "-1", "invalid value: integer `-1`, expected u64"},
      {"u64", &read_both<std::uint64_t>, "1.0", "invalid type: floating point `1.0`, expected u64"},
      {"u64", &read_both<std::uint64_t>, "1e2", "invalid type: floating point `100.0`, expected u64"},
      {"u64", &read_both<std::uint64_t>, "-0", "invalid type: floating point `-0.0`, expected u64"},
      {"i32", &read_both<std::int32_t>, "2147483647", ""},
      {"i32", &read_both<std::int32_t>, "-2147483648", ""},
      {"i32", &read_both<std::int32_t>, "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"i32", &read_both<std::int32_t>, "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"i32", &read_both<std::int32_t>, "1.0", "invalid type: floating point `1.0`, expected i32"},
      {"i64", &read_both<std::int64_t>, "9223372036854775807", ""},
      {"i64", &read_both<std::int64_t>, "-9223372036854775808", ""},
      {"i64", &read_both<std::int64_t>, "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64", &read_both<std::int64_t>, "-9223372036854775809",
       "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
      {"i64", &read_both<std::int64_t>, "-1.0", "invalid type: floating point `-1.0`, expected i64"},
      {"f64", &read_both<double>, "\"1\"", "invalid type: string \"1\", expected f64"},
      {"f32", &read_both<float>, "null", "invalid type: null, expected f32"},
      {"string", &read_both<std::string>, "1.5e300", "invalid type: floating point `1.5e+300`, expected a string"},
      {"bool", &read_both<bool>, "{}", "invalid type: map, expected a boolean"},
      {"list", &read_both<std::vector<bool>>, "[true,1]", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    const auto [text_error, value_error] = c.read(c.text);
    EXPECT_EQ(value_error, c.message);
    if (*c.message == '\0') {
      EXPECT_EQ(text_error, "");
    } else if (*c.text == '{' || *c.text == '[') {
      // For an object or array the place is not simply the length of the text, so only the message
      // in front of it is compared.
      EXPECT_EQ(text_error.substr(0, std::string(c.message).size()), c.message);
    } else {
      EXPECT_EQ(text_error, std::string(c.message) + " at line 1 column " + std::to_string(std::string(c.text).size()));
    }
  }
  // SIZE_MAX equals this literal where size_t has 64 bits, so the check relies on such a platform.
  EXPECT_EQ(record::from_text<Custom>(R"({"id":1,"count":18446744073709551615})")->count, SIZE_MAX);
}

// Covers rounding at the edges of float. 16777217 is 2^24 + 1, halfway between two floats, and
// goes to the even neighbour 16777216. 3.4028235e38 lies close enough to the largest float to
// round to it, while 3.4028236e38 is past the midpoint to 2^128 and becomes infinity. 1e-50 is
// below half the smallest subnormal and becomes zero. Overflow is thus a successful read, not an
// error.
TEST(RecordScalars, thirty_two_bit_floats_round_to_nearest) {
  struct Case {
    const char* text;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"1", 1.0f},
      {"-3", -3.0f},
      {"0.34", 0.34f},
      {"16777217", 16777216.0f},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"3.4028236e38", inf},
      {"1e39", inf},
      {"-1e39", -inf},
      {"1e-50", 0.0f},
  };
  for (const auto& c : cases) {
    auto t = record::from_text<float>(c.text);
    auto v = record::from_json<float>(json::json_from_text(c.text).value());
    ASSERT_TRUE(t.has_value() && v.has_value()) << c.text;
    EXPECT_EQ(*t, c.value) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // A whole float keeps its decimal point when written, so the text still shows a floating-point
  // number.
  EXPECT_EQ(record::write_compact(record::from_text<float>("1").value()), "1.0");
}

// Rules for the document around the record: whitespace on either side is accepted, while a second
// value, a byte order mark, a trailing comma or an early end is refused. The last case supplies
// all eight elements of Sample, so what fails is the missing closing bracket and not the element
// count.
TEST(RecordText, document_level_rules_hold_for_records) {
  struct Case {
    std::string text;
    const char* message;  // "" when it reads
  };
  const std::vector<Case> cases = {
      {"{\"host\":\"h\"}\n", ""},
      {"  {\"host\":\"h\"}  \r\n\t", ""},
      {"{\"host\":\"h\"}\n{}", "trailing characters at line 2 column 1"},
      {"\xEF\xBB\xBF{\"host\":\"h\"}", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"host\":\"h\",}", "trailing comma at line 1 column 13"},
      {"{\"host\":\"h\"", "EOF while parsing an object at line 1 column 11"},
      {"[\"h\",1,null,true,1.5,2,[],{}", "EOF while parsing a list at line 1 column 28"},
  };
  for (const auto& c : cases) {
    auto s = record::from_text<Sample>(c.text);
    EXPECT_EQ(s ? "" : s.error().message, c.message) << c.text;
  }
}

TEST(RecordText, nesting_limit_counts_the_record_levels) {
  // The record is level 1, so a free-form member may hold 126 more levels.
  std::string ok = R"({"host":"h","extra":)", bad = ok;
  // 126 arrays plus the record make 127 levels, the deepest that still reads. The next line adds
  // one more array.
  ok += std::string(126, '[') + std::string(126, ']') + "}";
  bad += std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_TRUE(sample_from_text(ok).has_value());
  // The text before the first bracket has 20 characters, so column 147 is the 127th bracket, the
  // one that goes too deep.
  EXPECT_EQ(sample_from_text(bad).error().message, "recursion limit exceeded at line 1 column 147");
  // Values of unknown keys hold to the same limit, so a record reads exactly the texts json_from_text reads.
  for (const int depth : {126, 127, 200}) {
    SCOPED_TRACE(depth);
    const std::string skipped =
        R"({"host":"h","zzz":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    const auto record = sample_from_text(skipped);
    const auto value = json::json_from_text(skipped);
    EXPECT_EQ(record.has_value(), depth < 127);
    EXPECT_EQ(value.has_value(), depth < 127);
    if (!record) {
      // The full messages are compared, so skipping an unknown value must stop at the same column
      // as parsing it.
      EXPECT_EQ(record.error().message, value.error().message);
    }
  }
  // Unknown objects count too, mixed with arrays.
  std::string mixed = R"({"host":"h","zzz":)";
  // Each round opens an object and an array, so 64 rounds add 128 levels below the record, which
  // is past the limit. Counting just one of the two kinds would let this text through.
  for (int i = 0; i < 64; ++i) mixed += R"({"a":[)";
  for (int i = 0; i < 64; ++i) mixed += "]}";
  mixed += "}";
  EXPECT_EQ(sample_from_text(mixed).error().message, json::json_from_text(mixed).error().message);
}

// Also shows that whole numbers are accepted for floating-point fields (`"ratio":2`) and that one
// list may mix elements in object form and array form. `["b"]` stops after the name, so its `ids`
// come from the default.
TEST(Record, reads_an_object_with_every_field_type) {
  auto s = sample_from_text(R"({"host":"h","port":80,"scene":"main","enabled":false,"ratio":2,"volume":1,
      "items":[{"name":"a","ids":[1,2]},["b"]],"extra":{"k":[1,null]}})");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->host, "h");
  EXPECT_EQ(s->port, 80);
  EXPECT_EQ(s->scene, "main");
  EXPECT_FALSE(s->enabled);
  EXPECT_EQ(s->ratio, 2.0);
  EXPECT_EQ(s->volume, 1.0f);
  ASSERT_EQ(s->items.size(), 2u);
  EXPECT_EQ(s->items[0].ids, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(s->items[1].name, "b");
  EXPECT_TRUE(s->items[1].ids.empty());
  EXPECT_EQ(s->extra, Value::parse(R"({"k":[1,null]})"));
}

// `port`, `enabled`, `ratio` and `volume` have defaults that differ from their initialisers, so
// these checks tell which of the two was applied.
TEST(Record, missing_keys_take_field_defaults_and_optional_absence) {
  Sample base;
  base.scene = "stale";
  auto s = sample_from_text(R"({"host":"h"})");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->port, 4455);
  EXPECT_EQ(s->scene, std::nullopt);
  EXPECT_TRUE(s->enabled);
  EXPECT_EQ(s->ratio, 0.5);
  EXPECT_EQ(s->volume, 1.0f);
  EXPECT_TRUE(s->extra.is_null());
}

TEST(Record, record_wide_default_keeps_member_initialisers) {
  auto s = record::from_text<Settings>(R"({"voice":"de"})");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_TRUE(s->enabled);
  EXPECT_EQ(s->voice, "de");
  EXPECT_EQ(s->limit, 3u);
  EXPECT_EQ(s->cost, -1);
  // One element sets the first field, and the others keep their initialisers. As every field of
  // Settings has a default, even the empty array below is long enough.
  auto positional = record::from_text<Settings>(R"([false])");
  ASSERT_TRUE(positional.has_value()) << positional.error().message;
  EXPECT_FALSE(positional->enabled);
  EXPECT_EQ(positional->voice, "en");
  auto empty = record::from_json<Settings>(Value::array());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->limit, 3u);
}

TEST(Record, nested_record_starts_from_its_own_defaults) {
  // The outer record's member initialiser for the nested one must not leak into a read of it.
  struct Outer {
    Settings settings{false, "fr", std::nullopt, 7};
  };
  auto s = record::from_text<Settings>("{}");
  ASSERT_TRUE(s.has_value());
  Outer o;
  // The object has no keys, so whatever the member holds afterwards comes from defaults. The read
  // has to replace the earlier `false` and "fr" instead of leaving them where no key was found.
  ASSERT_TRUE(record::Codec<Settings>::read(Value::object(), o.settings).has_value());
  EXPECT_TRUE(o.settings.enabled);
  EXPECT_EQ(o.settings.voice, "en");
}

// A default answers a missing key, not a null. `scene` and `extra` accept null because their own
// types can hold it, as nullopt and as a JSON null.
TEST(Record, null_is_refused_where_a_default_applies_to_missing_keys_only) {
  expect_errors<Sample>({
      {R"({"host":"h","port":null})", "invalid type: null, expected u16", " at line 1 column 23"},
      {R"({"host":null})", "invalid type: null, expected a string", " at line 1 column 12"},
      {R"({"host":"h","enabled":null})", "invalid type: null, expected a boolean", " at line 1 column 26"},
  });
  auto s = sample_from_text(R"({"host":"h","scene":null,"extra":null})");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->scene, std::nullopt);
}

TEST(Record, field_conversion_errors) {
  // The column depends on the kind of failure. A wrong scalar is reported at its last character:
  // in `{"host":5}` the 5 is column 9. A wrong object or array is reported just before its opening
  // bracket, so `{"host":[]}` gives column 8. A missing field shows up at the closing brace, when
  // no further key can supply it: column 10 for `{"port":1}`.
  expect_errors<Sample>({
      {R"({"host":"h","port":65536})", "invalid value: integer `65536`, expected u16", " at line 1 column 24"},
      {R"({"host":"h","port":-1})", "invalid value: integer `-1`, expected u16", " at line 1 column 21"},
      {R"({"host":"h","port":80.0})", "invalid type: floating point `80.0`, expected u16", " at line 1 column 23"},
      {R"({"host":5})", "invalid type: integer `5`, expected a string", " at line 1 column 9"},
      {R"({"host":"h","enabled":"yes"})", "invalid type: string \"yes\", expected a boolean", " at line 1 column 27"},
      {R"({"host":"h","ratio":"a\"b\\"})", "invalid type: string \"a\\\"b\\\\\", expected f64",
       " at line 1 column 28"},
      {R"({"host":"h","volume":true})", "invalid type: boolean `true`, expected f32", " at line 1 column 25"},
      {R"({"host":"h","items":{}})", "invalid type: map, expected a sequence", " at line 1 column 20"},
      {R"({"host":"h","items":[5]})", "invalid type: integer `5`, expected struct Inner", " at line 1 column 22"},
      {R"({"host":"h","items":[{"name":"x","ids":[1,-2]}]})", "invalid value: integer `-2`, expected u32",
       " at line 1 column 44"},
      {R"({"host":[]})", "invalid type: sequence, expected a string", " at line 1 column 8"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample", " at line 1 column 6"},
      {R"(17)", "invalid type: integer `17`, expected struct Sample", " at line 1 column 2"},
      {R"({"port":1})", "missing field `host`", " at line 1 column 10"},
      {R"({"host":"h","items":[{}]})", "missing field `name`", " at line 1 column 23"},
  });
}

// Keys match by exact case: `Port` is unknown here, otherwise its string value would be refused as
// a u16. Repeating an unknown key is no duplicate-field error either.
TEST(Record, unknown_keys_are_skipped_whatever_their_value) {
  auto s = sample_from_text(R"({"zzz":[{"a":[[[]]]},1e5,"x"],"host":"h","Port":"no","zzz":null})");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->host, "h");
  EXPECT_EQ(s->port, 4455);
}

// Skipping still parses the value. Column 22 is the brace that stands where the array needs
// another element.
TEST(Record, unknown_keys_are_still_checked_for_syntax) {
  auto s = sample_from_text(R"({"host":"h","zzz":[1,}})");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "expected value at line 1 column 22");
}

// The text reader meets both keys and refuses the second before reading its value. A generic value
// holds one entry per key, the later one, so by the time the record reader runs the duplicate is
// gone and "b" is the result.
TEST(Record, duplicate_field_fails_from_text_and_last_wins_through_a_value) {
  const char* text = R"({"host":"a","port":1,"host" :"b"})";
  auto from_text = sample_from_text(text);
  ASSERT_FALSE(from_text.has_value());
  EXPECT_EQ(from_text.error().message, "duplicate field `host` at line 1 column 28");
  auto value = json::json_from_text(text);
  ASSERT_TRUE(value.has_value());
  // Both functions must have the same signature, or the type of this braced list could not be
  // deduced.
  for (auto read : {&sample_from_json, &sample_from_json_ref}) {
    auto from_value = read(*value);
    ASSERT_TRUE(from_value.has_value()) << from_value.error().message;
    EXPECT_EQ(from_value->host, "b");
  }
}

// Elements are assigned in declared order, and an array may stop early only where all the
// remaining fields have defaults. `["x"]` is enough for Inner because `ids` has one.
TEST(Record, positional_form) {
  auto full = record::from_text<Triple>(R"([1,"b",true])");
  ASSERT_TRUE(full.has_value()) << full.error().message;
  EXPECT_EQ(full->a, 1u);
  EXPECT_EQ(full->b, "b");
  EXPECT_EQ(full->c, true);
  auto tail = record::from_text<Inner>(R"(["x"])");
  ASSERT_TRUE(tail.has_value()) << tail.error().message;
  EXPECT_TRUE(tail->ids.empty());
  // `scene` is optional without a default: it ends the defaulted tail.
  EXPECT_EQ(sample_from_text(R"(["h", 1])").error().message,
            "invalid length 2, expected struct Sample with 8 elements at line 1 column 8");
}

TEST(Record, positional_arrays_of_the_wrong_length) {
  // An optional field without a default counts as a field without a default in the positional form.
  expect_errors<Triple>({
      {R"([])", "invalid length 0, expected struct Triple with 3 elements", " at line 1 column 2"},
      {R"([1, "b"])", "invalid length 2, expected struct Triple with 3 elements", " at line 1 column 8"},
      {R"([1, 2])", "invalid type: integer `2`, expected a string", " at line 1 column 5"},
  });
  // A long array: the value reader names its length, the text reader stops at the first extra element.
  expect_errors<Triple>({{R"([1,"b",null,4])", "invalid length 4, expected fewer elements in array", nullptr}});
  // After three elements the text reader wants the closing bracket. Column 14 is the extra `4`; in
  // the next check column 13 is the bracket right after the comma, which makes it a trailing comma
  // instead.
  EXPECT_EQ(record::from_text<Triple>(R"([1,"b",null, 4])").error().message,
            "trailing characters at line 1 column 14");
  EXPECT_EQ(record::from_text<Triple>(R"([1,"b",null,])").error().message, "trailing comma at line 1 column 13");
  // A bad element fails before the length is judged.
  EXPECT_EQ(record::from_json<Triple>(Value::parse(R"([1,2,null,4])")).error().message,
            "invalid type: integer `2`, expected a string");
}

TEST(Record, custom_codec_and_omitted_absent_field) {
  auto a = record::from_text<Custom>(R"({"id":"42"})");
  ASSERT_TRUE(a.has_value()) << a.error().message;
  EXPECT_EQ(a->id, 42u);
  auto b = record::from_json<Custom>(Value::parse(R"({"id":7,"note":"n"})"));
  ASSERT_TRUE(b.has_value()) << b.error().message;
  EXPECT_EQ(b->id, 7u);
  // `note` is absent and left out, while `count` was also missing from the input but is written
  // with its default of 0.
  EXPECT_EQ(record::write_compact(*a), R"({"id":42,"count":0})");
  EXPECT_EQ(record::write_compact(*b), R"({"id":7,"note":"n","count":0})");
  EXPECT_EQ(record::to_json(*a), Value::parse(R"({"id":42,"count":0})"));
  EXPECT_EQ(record::from_text<Custom>(R"({"id":true})").error().message,
            "invalid type: boolean `true`, expected a number or a string at line 1 column 10");
  EXPECT_EQ(record::from_text<Custom>(R"({"id":1,"count":-1})").error().message,
            "invalid value: integer `-1`, expected usize at line 1 column 18");
}

// Writing straight to text follows the declared order, whereas a generic value sorts the keys at
// every level, including those of the nested Inner. `extra` is itself a generic value, so its keys
// come out sorted in both forms.
TEST(Record, writers_keep_declared_order_and_values_sort_keys) {
  Sample s;
  s.host = "h";
  s.port = 1;
  // 0.1 has no exact binary form. Both routes must write the short float form `0.1`, not the
  // longer digits that widening it to double would bring out.
  s.volume = 0.1f;
  s.items = {Inner{"n", {}}};
  s.extra = Value::parse(R"({"b":1,"a":{}})");
  EXPECT_EQ(write_sample_compact(s),
            R"({"host":"h","port":1,"scene":null,"enabled":false,"ratio":0.0,"volume":0.1,)"
            R"("items":[{"name":"n","ids":[]}],"extra":{"a":{},"b":1}})");
  EXPECT_EQ(json::write_json_compact(sample_to_json(s)),
            R"({"enabled":false,"extra":{"a":{},"b":1},"host":"h","items":[{"ids":[],"name":"n"}],)"
            R"("port":1,"ratio":0.0,"scene":null,"volume":0.1})");
  // Pretty output indents by two spaces, and empty lists and objects stay on one line as `[]` and
  // `{}`.
  EXPECT_EQ(write_sample_pretty(s), R"({
  "host": "h",
  "port": 1,
  "scene": null,
  "enabled": false,
  "ratio": 0.0,
  "volume": 0.1,
  "items": [
    {
      "name": "n",
      "ids": []
    }
  ],
  "extra": {
    "a": {},
    "b": 1
  }
})");
}

// The values are picked to break a careless writer: characters that need escaping, an empty but
// present optional, the largest u16 and u32, and both ends of the 64-bit integer range. Sample
// declares no equality operator, so records are compared by their compact text.
TEST(Record, written_text_reads_back_to_the_same_record) {
  Sample s;
  s.host = "tab\there \"q\" \\ é \x1b";
  s.port = 65535;
  s.scene = "";
  s.ratio = -1.25e-7;
  s.volume = 3.4e38f;
  s.items = {Inner{"a", {0, 4294967295u}}, Inner{"", {}}};
  s.extra = Value::parse(R"([{"x":-9223372036854775808},18446744073709551615,1.5e300])");
  for (const std::string& text : {write_sample_pretty(s), write_sample_compact(s)}) {
    auto back = sample_from_text(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(write_sample_compact(*back), write_sample_compact(s));
  }
  auto from_value = sample_from_json(sample_to_json(s));
  ASSERT_TRUE(from_value.has_value()) << from_value.error().message;
  EXPECT_EQ(write_sample_compact(*from_value), write_sample_compact(s));
}

// JSON has no notation for NaN or infinity, so null stands in. This does not round-trip: a float
// field refuses null when read, so `volume` could not be read back from this text.
TEST(Record, non_finite_floats_are_written_as_null) {
  Sample s;
  s.ratio = std::numeric_limits<double>::quiet_NaN();
  s.volume = -std::numeric_limits<float>::infinity();
  Value v = sample_to_json(s);
  const std::string text = write_sample_compact(s);
  EXPECT_NE(text.find(R"("ratio":null,"volume":null)"), std::string::npos) << text;
  EXPECT_EQ(json::write_json_compact(v).find("NaN"), std::string::npos);
}

// A list can be the top-level document without a record around it. The wrong kind of document is
// reported at column 0, because nothing has been consumed when the brace is seen.
TEST(Record, lists_of_records_read_as_documents) {
  auto list = record::from_text<std::vector<Inner>>(R"([{"name":"a"},["b",[3]]])");
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].ids, std::vector<std::uint32_t>{3});
  EXPECT_EQ(record::from_text<std::vector<Inner>>("{}").error().message,
            "invalid type: map, expected a sequence at line 1 column 0");
}

}  // namespace
}  // namespace gc::record_test

namespace gc::record_test {
namespace {

// `[]` fails although `weight` and `note` have defaults, because the first element belongs to
// `key`. The length error still names the full count of three fields.
TEST(RecordRequired, a_required_field_has_no_default_of_any_kind) {
  expect_errors<Keyed>({
      {R"({"weight":1})", "missing field `key`", " at line 1 column 12"},
      {R"({})", "missing field `key`", " at line 1 column 2"},
      {R"([])", "invalid length 0, expected struct Keyed with 3 elements", " at line 1 column 2"},
      {R"({"key":null})", "invalid type: null, expected a string", " at line 1 column 11"},
  });
  // The other fields keep the record-wide default, in both forms.
  for (const char* text : {R"({"key":"k"})", R"(["k"])"}) {
    SCOPED_TRACE(text);
    auto k = record::from_text<Keyed>(text);
    ASSERT_TRUE(k.has_value()) << k.error().message;
    EXPECT_EQ(k->key, "k");
    EXPECT_EQ(k->weight, 5u);
    EXPECT_EQ(k->note, "n");
  }
}

// The usize wording has to hold for a negative number, a fraction and an element inside a list.
// The largest value must also survive reading and writing without turning into a floating-point
// number.
TEST(RecordSize, a_size_field_names_usize_in_every_error) {
  expect_errors<Sized>({
      {R"({"cap":-1})", "invalid value: integer `-1`, expected usize", " at line 1 column 9"},
      {R"({"cap":1.5})", "invalid type: floating point `1.5`, expected usize", " at line 1 column 10"},
      {R"({"caps":[1,"2"]})", "invalid type: string \"2\", expected usize", " at line 1 column 14"},
  });
  auto s = record::from_text<Sized>(R"({"caps":[0,18446744073709551615]})");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->cap, 200u);
  ASSERT_EQ(s->caps.size(), 2u);
  EXPECT_EQ(s->caps[1], std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(record::write_compact(*s), R"({"cap":200,"caps":[0,18446744073709551615]})");
}

// Compare the usual wording, `string "yes"`, with `a string` here: the kind is still named but the
// content is left out. This covers text in any field of the record and text given in place of the
// record. Numbers are still shown, as `5` is.
TEST(RecordSecret, a_record_with_a_secret_never_quotes_text_in_its_errors) {
  // The token shows up in whichever field it lands in: a wrong key, or an array whose elements are shifted.
  expect_errors<Login>({
      {R"({"token":"t","expires":"sk-live-1","user":"u"})", "invalid type: a string, expected u64",
       " at line 1 column 34"},
      {R"(["sk-live-1","sk-live-2","u"])", "invalid type: a string, expected u64", " at line 1 column 24"},
      {R"("sk-live-1")", "invalid type: a string, expected struct Login", " at line 1 column 11"},
      {R"({"token":5,"expires":1,"user":"u"})", "invalid type: integer `5`, expected a string",
       " at line 1 column 10"},
  });
  // Nested in a record without secrets: inside the secret record nothing is quoted, outside it is.
  expect_errors<Account>({
      {R"({"label":"a","login":["sk-live-1","sk-live-2","u"]})", "invalid type: a string, expected u64",
       " at line 1 column 45"},
      {R"({"label":"a","login":"sk-live-1"})", "invalid type: a string, expected struct Login",
       " at line 1 column 32"},
      {R"({"label":["x"],"login":["t",1,"u"]})", "invalid type: sequence, expected a string",
       " at line 1 column 9"},
  });
  // Column 18 is the start of the extra "x", after the nested record has been read in full. The
  // message gives the place without the text found there.
  EXPECT_EQ(record::from_text<Account>(R"(["a",["t",1,"u"],"x"])").error().message,
            "trailing characters at line 1 column 18");
  // After the secret record is read, errors quote again.
  EXPECT_EQ(record::from_text<Triple>(R"([1,2,null])").error().message,
            "invalid type: integer `2`, expected a string at line 1 column 4");
  // This input has a string in the wrong field, so the quoted "yes" proves that the withholding
  // from the earlier reads has not carried over.
  EXPECT_EQ(record::from_text<Sample>(R"({"host":"h","enabled":"yes"})").error().message,
            "invalid type: string \"yes\", expected a boolean at line 1 column 27");
  // The secret itself is read and written as text.
  auto l = record::from_text<Login>(R"(["sk-live-1",9,"u"])");
  ASSERT_TRUE(l.has_value()) << l.error().message;
  EXPECT_EQ(l->token, "sk-live-1");
  // Withholding applies to error messages alone. The writer emits the token in full, so written
  // output of such a record contains the secret.
  EXPECT_EQ(record::write_compact(*l), R"({"token":"sk-live-1","expires":9,"user":"u"})");
}

}  // namespace
}  // namespace gc::record_test
