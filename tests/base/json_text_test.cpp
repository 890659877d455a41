/*
 * Pins down the exact text the JSON layer writes and the values and errors it reads. Float tests
 * go from the number formatters up to generic values, and many cases are written, read back and
 * compared with where they started. Syntax tests compare whole error messages, position included,
 * so a change in wording or column shows up here. The final test drives the streaming reader
 * directly and holds its skipping to the same limit and messages as reading a full value.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/json_text_reader.hpp"

namespace gc::json {
namespace {

std::string f64_text(double v) { return format_f64(v); }

std::string f32_text(float v) {
  std::string out;
  append_f32(out, v);
  return out;
}

TEST(JsonFloatText, shortest_digits_laid_out_by_decimal_exponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The digits are the fewest that read back as the same double, and the decimal exponent picks
  // the layout. From 1e-5 up to just below 1e16 the number is written out, with .0 added if it has
  // no fraction; beyond that it gets an exponent, signed in both directions. So 0.00001 stays
  // plain while 0.000001 becomes 1e-6. JSON has no infinity or NaN, hence null. 9007199254740993
  // is 2^53 + 1, which no double holds, so it is already rounded before it is written.
  const std::vector<Case> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {5.0, "5.0"},
      {-1.5, "-1.5"},
      {0.5, "0.5"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {0.000001, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {1e15, "1000000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {1.8446744073709552e19, "1.8446744073709552e+19"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {static_cast<double>(0.34f), "0.3400000035762787"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f64_text(c.value), c.text) << c.text;
}

TEST(JsonFloatText, thirty_two_bit_floats_use_their_own_shortest_digits) {
  struct Case {
    float value;
    const char* text;
  };
  // Fewer digits are enough to single out a 32-bit float: 0.34f is 0.34 here, but
  // 0.3400000035762787 in the table above, where it was widened to double first.
  const std::vector<Case> cases = {
      {0.34f, "0.34"},
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {1e-6f, "1e-6"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f32_text(c.value), c.text) << c.text;
}

// A 32-bit float placed in a generic value comes out in its own shortest form and reads back to itself.
TEST(JsonFloatText, thirty_two_bit_floats_in_a_value_keep_their_own_shortest_digits) {
  struct Case {
    float value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0.48f, "0.48"},       {0.34f, "0.34"},       {0.1f, "0.1"},
      {-0.0f, "-0.0"},       {1e-6f, "1e-6"},       {16777217.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  // The generic value has to keep the 32-bit origin of the number. Written as an ordinary double,
  // 0.1f would come out as 0.10000000149011612. 16777217 is 2^24 + 1, which a float rounds to
  // 16777216.
  for (const auto& c : cases) EXPECT_EQ(write_json_compact(Value(f32_value(c.value))), c.text) << c.text;

  // Every exponent and many fractions: written, read back and rounded to 32 bits, each gives the float it came from.
  std::uint32_t bits = 0x2545F491u;
  // Three shifts and xors step a pseudo-random sequence. The fixed seed repeats the same samples
  // on each run, and a non-zero state does not turn into zero. Using the bits directly as a float
  // spreads the samples over the exponents, which uniform random values would not do.
  for (int i = 0; i < 200000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 17;
    bits ^= bits << 5;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    // Infinity and NaN are written as null, so they cannot be read back as numbers.
    if (!std::isfinite(v)) continue;
    const std::string text = write_json_compact(Value(f32_value(v)));
    ASSERT_EQ(text, f32_text(v));
    auto back = json_from_text(text);
    ASSERT_TRUE(back.has_value()) << text;
    // The reader gives a double, so the value is narrowed before the comparison. The text has
    // enough digits to identify the float, but not the exact double it widens to.
    ASSERT_EQ(static_cast<float>(back->get<double>()), v) << text;
  }
}

TEST(JsonFloatText, written_floats_read_back_exactly) {
  // 4.9e-324 denotes the smallest double above zero. It is written as 5e-324, and both texts are
  // nearest to that same double.
  for (double v : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-300, 6.02214076e23, -1e-5, 123.456e100, 4.9e-324}) {
    auto back = json_from_text(f64_text(v));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->get<double>(), v) << f64_text(v);
  }
}

TEST(JsonNumbers, classified_as_unsigned_signed_or_float) {
  using T = Value::value_t;
  struct Case {
    const char* text;
    T type;
    const char* written;  // written back compactly
  };
  // Text without a fraction or exponent becomes an integer if it fits: unsigned up to 2^64 - 1,
  // signed down to -2^63. One step beyond either end it falls back to a float and loses digits. -0
  // is a float as well, since an integer could not keep the sign. Values too small for a double
  // become zero with their sign kept, even when only the fraction and the exponent together make
  // them so small.
  const std::vector<Case> cases = {
      {"0", T::number_unsigned, "0"},
      {"42", T::number_unsigned, "42"},
      {"18446744073709551615", T::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", T::number_float, "1.8446744073709552e+19"},
      {"-1", T::number_integer, "-1"},
      {"-9223372036854775808", T::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", T::number_float, "-9.223372036854776e+18"},
      {"-0", T::number_float, "-0.0"},
      {"1.0", T::number_float, "1.0"},
      {"1e2", T::number_float, "100.0"},
      {"1E+2", T::number_float, "100.0"},
      {"25e-1", T::number_float, "2.5"},
      {"-0.0", T::number_float, "-0.0"},
      {"1e-400", T::number_float, "0.0"},
      {"-1e-400", T::number_float, "-0.0"},
      {"0.000000000000000000000000000000000000000000000000000000001e-300", T::number_float, "0.0"},
      {"100000000000000000000000000000", T::number_float, "1e+29"},
  };
  for (const auto& c : cases) {
    auto v = json_from_text(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().message;
    EXPECT_EQ(v->type(), c.type) << c.text;
    EXPECT_EQ(write_json_compact(*v), c.written) << c.text;
  }
}

TEST(JsonNumbers, beyond_the_float_range_is_out_of_range) {
  const std::string huge_integer = "1" + std::string(400, '0');
  // Too large is an error, while too small is rounded to zero above. The column is that of the
  // number's last byte, hence text.size(). In the last text the exponent itself has too many
  // digits for ordinary integers, and it must not wrap round to a small one.
  for (const std::string& text : {std::string("1e400"), std::string("-1.5e309"), huge_integer,
                                  std::string("0.001e99999999999999999999")}) {
    auto v = json_from_text(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().message, "number out of range at line 1 column " + std::to_string(text.size()));
  }
}

TEST(JsonSyntax, every_error_names_its_place) {
  struct Case {
    std::string text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,2]\n]", "trailing characters at line 2 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
      {R"({"a)", "EOF while parsing a string at line 1 column 3"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"trux", "expected ident at line 1 column 4"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"NaN", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC3(\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xF0\x9F\x98", "invalid unicode code point at line 1 column 4"},  // cut short by the end of the text
      {"{\n  \"a\": 1,\n  \"b\": x\n}", "expected value at line 3 column 8"},
  };
  for (const auto& c : cases) {
    auto v = json_from_text(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().message, c.message) << c.text;
  }
}

TEST(JsonSyntax, white_space_around_the_value_is_allowed) {
  // In the last text the number is ended by the space and not by the end of the input.
  for (const char* text : {"{}\n", " \t\r\n[1] \n", "\n\"x\"\n\n", "0 "}) {
    EXPECT_TRUE(json_from_text(text).has_value()) << text;
  }
}

// All openings come before all closings: nested(2, "[", "]") is [[]].
std::string nested(int depth, const char* open, const char* close) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// `depth` levels of objects, the innermost one empty.
std::string nested_objects(int depth) {
  std::string out;
  // Counting starts at 1 because the innermost {} is a level itself: depth 1 gives {} and depth 2
  // gives {"a":{}}.
  for (int i = 1; i < depth; ++i) out += R"({"a":)";
  out += "{}";
  for (int i = 1; i < depth; ++i) out += "}";
  return out;
}

TEST(JsonSyntax, nesting_stops_at_the_128th_level) {
  EXPECT_TRUE(json_from_text(nested(127, "[", "]")).has_value());
  EXPECT_TRUE(json_from_text(nested_objects(127)).has_value());
  // The 127 outer levels take 5 bytes each, so the 128th brace is byte 127 * 5 + 1 = 636. The
  // error falls on the opening that goes too deep, before its content is looked at.
  EXPECT_EQ(json_from_text(nested_objects(128)).error().message, "recursion limit exceeded at line 1 column 636");
  auto arrays = json_from_text(nested(128, "[", "]"));
  ASSERT_FALSE(arrays.has_value());
  EXPECT_EQ(arrays.error().message, "recursion limit exceeded at line 1 column 128");
  // 127 object levels inside a document array: the innermost brace is the 128th level.
  auto objects = json_from_text("[" + nested_objects(127) + "]");
  ASSERT_FALSE(objects.has_value());
  // One bracket, 126 levels of 5 bytes and the last brace give 1 + 630 + 1 = 632. Arrays and
  // objects share one depth count, or this text would be accepted.
  EXPECT_EQ(objects.error().message, "recursion limit exceeded at line 1 column 632");
  // Closed levels give their depth back.
  EXPECT_TRUE(json_from_text("[" + nested(126, "[", "]") + "," + nested(126, "[", "]") + "]").has_value());
}

TEST(JsonStrings, escapes_decoded_when_read) {
  struct Case {
    const char* text;
    const char* value;
  };
  // The surrogate pair D83D DE00 combines into the single code point U+1F600, written as the four
  // bytes F0 9F 98 80 and not as two three-byte sequences. Hex digits are accepted in either case.
  const std::vector<Case> cases = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {"\"\xF0\x9F\x98\x80 \xC3\xA9\"", "\xF0\x9F\x98\x80 \xC3\xA9"},
      {R"("a\u0041b")", "aAb"},
  };
  for (const auto& c : cases) {
    auto v = json_from_text(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().message;
    EXPECT_EQ(v->get<std::string>(), c.value) << c.text;
  }
  // Tested apart from the table, whose expected values are C strings and would end at the NUL.
  auto nul = json_from_text(R"("a\u0000b")");
  ASSERT_TRUE(nul.has_value());
  EXPECT_EQ(nul->get<std::string>(), std::string("a\0b", 3));
}

TEST(JsonStrings, escaped_when_written) {
  struct Case {
    std::string value;
    const char* text;
  };
  // Quotes, backslashes and bytes below 0x20 are escaped, with the short form where JSON has one
  // and lower-case hex otherwise. The slash, 0x7F and valid UTF-8 pass through unchanged. Invalid
  // bytes become U+FFFD one by one, so the cut-off sequence E2 82 gives two and the output stays
  // valid UTF-8.
  const std::vector<Case> cases = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x1b", R"("\u001b")"},
      {std::string("\0\x1f", 2), R"("\u0000\u001f")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"\"\\\t\xC3\xA9", "\"\\\"\\\\\\t\xC3\xA9\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

TEST(JsonValues, repeated_key_keeps_its_last_value) {
  auto v = json_from_text(R"({"a":1,"b":[1],"a":{"x":true},"b":null})");
  ASSERT_TRUE(v.has_value());
  // The later value replaces the earlier one completely, even though its type differs.
  EXPECT_EQ(write_json_compact(*v), R"({"a":{"x":true},"b":null})");
}

TEST(JsonValues, keys_come_out_in_byte_order) {
  auto v = json_from_text("{\"b\":1,\"\xC3\xA9\":2,\"ab\":3,\"B\":4,\"a\":5,\"\":6}");
  ASSERT_TRUE(v.has_value());
  // Bytes compare as unsigned: 0xC3 sorts after b, where a signed comparison would put it before
  // the empty key's neighbours. Upper case comes before lower case, and ab follows its own prefix
  // a.
  EXPECT_EQ(write_json_compact(*v), "{\"\":6,\"B\":4,\"a\":5,\"ab\":3,\"b\":1,\"\xC3\xA9\":2}");
}

TEST(JsonValues, pretty_layout) {
  auto v = json_from_text(R"({"z":{"inner":[1,[],{}],"e":{}},"a":[],"m":[[true,null]],"s":"x"})");
  ASSERT_TRUE(v.has_value());
  // Each level indents by two spaces, and an empty array or object stays closed on one line at any
  // depth. There is no line feed after the last brace.
  EXPECT_EQ(write_json_pretty(*v), R"({
  "a": [],
  "m": [
    [
      true,
      null
    ]
  ],
  "s": "x",
  "z": {
    "e": {},
    "inner": [
      1,
      [],
      {}
    ]
  }
})");
  EXPECT_EQ(write_json_pretty(Value::object()), "{}");
  EXPECT_EQ(write_json_pretty(Value::array()), "[]");
  EXPECT_EQ(write_json_pretty(Value(-3)), "-3");
  EXPECT_EQ(write_json_compact(*v), R"({"a":[],"m":[[true,null]],"s":"x","z":{"e":{},"inner":[1,[],{}]}})");
}

TEST(JsonValues, read_and_written_back_unchanged_but_for_key_order_and_spacing) {
  const std::string text = R"({"b": [1, -2, 2.5, "\u00e9\n", false, null], "a": {"y": {}, "x": []}})";
  auto v = json_from_text(text);
  ASSERT_TRUE(v.has_value());
  const std::string compact = write_json_compact(*v);
  EXPECT_EQ(compact, "{\"a\":{\"x\":[],\"y\":{}},\"b\":[1,-2,2.5,\"\xC3\xA9\\n\",false,null]}");
  // Reading the pretty text and writing it compactly must give the same bytes, so the two layouts
  // differ in white space alone.
  auto again = json_from_text(write_json_pretty(*v));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(write_json_compact(*again), compact);
}

TEST(JsonReader, skipping_a_value_keeps_the_nesting_limit_and_checks_syntax) {
  const std::string deep = nested(127, "[", "]") + " 1";
  TextReader ok(deep);
  ASSERT_TRUE(ok.skip_value().has_value());
  // Skipping stops directly after the last bracket, so the next read finds the 1 behind the space.
  // A reader left short of that point or beyond it would fail here.
  auto tail = ok.read_number();
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(tail->u, 1u);
  // The same limit, and the same error, as reading the value.
  for (const std::string& text : {nested(128, "[", "]"), nested(64, "[{\"k\":", "}]") , nested(1000, "[", "]")}) {
    // In the second text each round opens an array and an object, so 64 rounds reach level 128 at
    // the innermost brace. The limit is reported there, before the reader can notice that the
    // innermost key has no value.
    TextReader skipped(text);
    auto skip = skipped.skip_value();
    ASSERT_FALSE(skip.has_value());
    EXPECT_EQ(skip.error().message, json_from_text(text).error().message);
  }
  TextReader bad(R"([{"a":[1,2}]])");
  auto r = bad.skip_value();
  ASSERT_FALSE(r.has_value());
  // The brace at byte 11 closes an array that is still open, so skipping has to track which kind
  // of bracket it is in, not only how many.
  EXPECT_EQ(r.error().message, "expected `,` or `]` at line 1 column 11");
}

}  // namespace
}  // namespace gc::json
