// The alert-styles reader: lenient about what is missing, strict about what is there.
#include "importer/botrix_format.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace gc::importer {
namespace {

using ::testing::HasSubstr;

// The members are pasted in unparsed, so duplicate keys and broken JSON reach the reader as
// written. For example "volume":-5 gives {"alerts":[{"volume":-5}]}.
std::string alert_doc(const std::string& members) { return R"({"alerts":[{)" + members + "}]}"; }

// Arrays nested `levels` deep, the innermost holding 1: "[[1]]" for 2.
std::string nested_arrays(int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

// Checks just the verdict for each document. What the values become and how errors read is left to
// the tests below.
TEST(BotrixFormat, accepts_or_refuses_each_document) {
  struct Case {
    std::string name, text;
    bool accepted;
  };
  // Rows come in pairs around a limit. activo must fit 32 bits, so 2147483647 passes and
  // 2147483648 fails; duracion has 64. An array in place of an object may be shorter than the
  // record but not longer: 28 values for an alert, 3 for the document, 2 for a custom block. A
  // known key may appear once, an unknown one repeatedly. For the depth limit, variants sits in
  // the top object, so 1 + 126 = 127 passes; extra sits below three levels, so 3 + 124 = 127
  // passes.
  const std::vector<Case> cases = {
      {"empty object", "{}", true},
      {"white space around", " \t\r\n{}\n ", true},
      {"empty text", "", false},
      {"only white space", "  ", false},
      {"trailing garbage", "{} x", false},
      {"a second value", "{}{}", false},
      {"document as null", "null", false},
      {"document as a string", R"("alerts")", false},
      {"alerts null", R"({"alerts":null})", false},
      {"alerts empty", R"({"alerts":[]})", true},
      {"alerts as an object", R"({"alerts":{}})", false},
      {"alert null", R"({"alerts":[null]})", false},
      {"alert a number", R"({"alerts":[1]})", false},
      {"activo 1", alert_doc(R"("activo":1)"), true},
      {"activo -1", alert_doc(R"("activo":-1)"), true},
      {"activo true", alert_doc(R"("activo":true)"), false},
      {"activo 1.0", alert_doc(R"("activo":1.0)"), false},
      {"activo 5e0", alert_doc(R"("activo":5e0)"), false},
      {"activo 2147483647", alert_doc(R"("activo":2147483647)"), true},
      {"activo 2147483648", alert_doc(R"("activo":2147483648)"), false},
      {"activo -2147483649", alert_doc(R"("activo":-2147483649)"), false},
      {"activo null", alert_doc(R"("activo":null)"), false},
      {"volume as a string", alert_doc(R"("volume":"80")"), false},
      {"volume -5", alert_doc(R"("volume":-5)"), true},
      {"duracion at the i64 limit", alert_doc(R"("duracion":9223372036854775807)"), true},
      {"duracion beyond i64", alert_doc(R"("duracion":9223372036854775808)"), false},
      {"sonido null", alert_doc(R"("sonido":null)"), false},
      {"sonido empty", alert_doc(R"("sonido":"")"), true},
      {"header a number", alert_doc(R"("header":7)"), false},
      {"textDelay null", alert_doc(R"("textDelay":null)"), true},
      {"textDelay a string", alert_doc(R"("textDelay":"5")"), false},
      {"customCode null", alert_doc(R"("customCode":null)"), true},
      {"customCode empty object", alert_doc(R"("customCode":{})"), true},
      {"customCode a string", alert_doc(R"("customCode":"<b>")"), false},
      {"customCode as an array", alert_doc(R"("customCode":["html","<p>"])"), true},
      {"customCode array too long", alert_doc(R"("customCode":["html","<p>","x"])"), false},
      {"donationCurrency null", R"({"donationCurrency":null})", true},
      {"usdRate a string", R"({"donationCurrency":{"usdRate":"1"}})", false},
      {"usdRate 1e308", R"({"donationCurrency":{"usdRate":1e308}})", true},
      {"usdRate too large for a float", R"({"donationCurrency":{"usdRate":1e400}})", false},
      {"header twice", alert_doc(R"("header":"Bits","header":"Bits")"), false},
      {"alerts twice", R"({"alerts":[],"alerts":[]})", false},
      {"unknown key twice", alert_doc(R"("id":1,"id":{"a":[2]})"), true},
      {"Header with a capital is unknown", alert_doc(R"("Header":5)"), true},
      {"unknown key with bad JSON", alert_doc(R"("id":[1,])"), false},
      {"variants object", R"({"variants":{"a":[1,{"b":null}]}})", true},
      {"variants array", R"({"variants":[1,"x"]})", true},
      {"variants string", R"({"variants":"x"})", true},
      {"variants number", R"({"variants":-1.5e3})", true},
      {"variants boolean", R"({"variants":false})", true},
      {"variants null", R"({"variants":null})", true},
      {"extra anything", alert_doc(R"("extra":{"x":[true,null,"s",1]})"), true},
      {"variants with duplicate keys", R"({"variants":{"a":1,"a":2}})", true},
      {"alert of 28 values", R"({"alerts":[["twitch","Bits",1,"","","","","",5000,null,0,0,null,"","","m","","","","",80,50,32,"",0,null,null,null]]})", true},
      {"alert of 29 values", R"({"alerts":[["twitch","Bits",1,"","","","","",5000,null,0,0,null,"","","m","","","","",80,50,32,"",0,null,null,null,1]]})", false},
      {"config as an array", R"([[],null,{"currency":"EUR"}])", true},
      {"config array too long", R"([[],null,null,1])", false},
      {"invalid escape", alert_doc(R"("texto":"\q")"), false},
      {"unterminated", R"({"alerts":[)", false},
      // Stored values: the document's top level is the first level; the 128th is refused.
      {"variants at level 127", R"({"variants":)" + nested_arrays(126) + "}", true},
      {"variants at level 128", R"({"variants":)" + nested_arrays(127) + "}", false},
      {"extra at level 127", alert_doc(R"("extra":)" + nested_arrays(124)), true},
      {"extra at level 128", alert_doc(R"("extra":)" + nested_arrays(125)), false},
      // Skipped values of unknown keys obey the same limit.
      {"unknown key at level 127", R"({"skipped":)" + nested_arrays(126) + "}", true},
      {"unknown key at level 128", R"({"skipped":)" + nested_arrays(127) + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_botrix_config(c.text);
    // The error may be read only when parsing failed, hence the choice of text. It shows why a
    // document was refused that should have passed.
    EXPECT_EQ(parsed.has_value(), c.accepted) << (parsed ? std::string("accepted") : parsed.error().message);
  }
}

TEST(BotrixFormat, missing_keys_take_empty_values) {
  // The alert is present but has no members, so each of its fields has to come from a default.
  auto config = parse_botrix_config(R"({"alerts":[{}]})");
  ASSERT_TRUE(config) << config.error().message;
  ASSERT_EQ(config->alerts.size(), 1u);
  // Compares the whole record, so any field whose default differs is caught. The lines after it
  // spell out the kinds of empty: a null JSON value or an optional without a value.
  EXPECT_EQ(config->alerts[0], BotrixAlert{});
  EXPECT_TRUE(config->alerts[0].extra.is_null());
  EXPECT_FALSE(config->alerts[0].textDelay);
  // One check for three fields: it fails as soon as any of the blocks is present.
  EXPECT_FALSE(config->alerts[0].customCode || config->alerts[0].customScript || config->alerts[0].customStyle);
  EXPECT_TRUE(config->variants.is_null());
  EXPECT_FALSE(config->donationCurrency);

  // A document without the alerts key reads the same as one with an empty list.
  auto empty = parse_botrix_config("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->alerts.empty());
}

TEST(BotrixFormat, reads_values_as_written_and_arrays_by_position) {
  // The first alert is written as an object and the second as an array, so both forms are read in
  // one list. "Header" and "id" are unknown keys and must leave the known fields untouched.
  auto config = parse_botrix_config(R"({
    "alerts": [
      {"platform":"kick","header":" Raid ","activo":7,"volume":-5,"textDelay":0,"Header":"x","id":"skipped",
       "customCode":{},"customStyle":{"language":"css","value":"p{}"},"texto":"{name} \u00e9","extra":[1]},
      ["twitch","Bits",1]
    ],
    "variants": {"k": [1, 2]},
    "donationCurrency": {"usdRate": 1}
  })");
  ASSERT_TRUE(config) << config.error().message;
  // Fatal, because the lines below index both alerts.
  ASSERT_EQ(config->alerts.size(), 2u);
  const BotrixAlert& a = config->alerts[0];
  EXPECT_EQ(a.platform, "kick");
  // The blanks stay: the reader does not trim, and the mapping to event names does that later.
  EXPECT_EQ(a.header, " Raid ");
  // The number is kept as it came and not reduced to on or off.
  EXPECT_EQ(a.activo, 7);
  EXPECT_EQ(a.volume, -5);
  // A delay of 0 is a value of its own and must not be confused with a missing or null one.
  EXPECT_EQ(a.textDelay, std::optional<std::int64_t>(0));
  // An empty object gives a block that is present with empty fields, whereas null or a missing key
  // gives no block.
  EXPECT_EQ(a.customCode, CustomBlock{});
  EXPECT_EQ(a.customStyle, (CustomBlock{"css", "p{}"}));
  // In the raw string the escape reaches the reader as six characters, and it is decoded to the
  // two UTF-8 bytes of one letter.
  EXPECT_EQ(a.texto, "{name} \xC3\xA9");
  EXPECT_EQ(a.extra, json::Value::array({1}));
  // The array's three values fill the first three fields in order: platform, header, activo. The
  // rest must equal the defaults, so a short array behaves like an object with missing keys.
  BotrixAlert positional;
  positional.platform = "twitch";
  positional.header = "Bits";
  positional.activo = 1;
  EXPECT_EQ(config->alerts[1], positional);
  EXPECT_EQ(config->variants, (json::Value{{"k", {1, 2}}}));
  ASSERT_TRUE(config->donationCurrency);
  // The rate is written as the integer 1 and still read as a floating-point number. The two texts
  // that were not given stay empty; defaults such as USD are filled in by the import, not here.
  EXPECT_EQ(*config->donationCurrency, (DonationCurrency{"", "", 1.0}));
}

TEST(BotrixFormat, errors_name_the_fault_the_expected_record_and_the_place) {
  struct Case {
    // A part of the expected message, so a change in the wording around it does not break the
    // test.
    std::string text, fragment;
  };
  const std::vector<Case> cases = {
      {R"({"alerts":[null]})", "expected struct BotrixAlert"},
      {"7", "expected struct BotrixConfig"},
      {alert_doc(R"("customScript":5)"), "expected struct CustomBlock"},
      {R"({"donationCurrency":"EUR"})", "expected struct DonationCurrency"},
      {alert_doc(R"("header":"a","header":"b")"), "duplicate field `header`"},
      {"{}\n x", "trailing characters at line 2 column 2"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_botrix_config(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_THAT(parsed.error().message, HasSubstr(c.fragment)) << c.text;
    // The place is required in each message, also for faults of type such as null where a record
    // belongs.
    EXPECT_THAT(parsed.error().message, HasSubstr(" at line ")) << c.text;
  }
}

}  // namespace
}  // namespace gc::importer
