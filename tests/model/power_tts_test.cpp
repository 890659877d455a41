/*
 * Pins how a Power-up TTS record is decoded from JSON, filled with defaults and kept in
 * powertts.json. The first two tests work on parsed values alone, while the fixture tests go
 * through set_power_tts and get_power_tts on a data root. Saving is strict: a config that does not
 * decode comes back as an error and changes nothing on disk. Loading is forgiving: a missing or
 * undecodable file simply yields the default record.
 */
#include "model/power_tts.hpp"

#include <gtest/gtest.h>

#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::PowerTts;

// The numbers sit on the type limits: 18446744073709551615 is the largest u64 and passes,
// 9223372036854775808 is one above the largest i64 and fails. Arrays fill the fields by position
// and may be short, but nine elements are one too many for eight fields.
TEST(PowerTtsRecord, decoding_table) {
  struct Case {
    const char* config;
    const char* error;  // nullptr: decodes
  };
  const std::vector<Case> cases = {
      {"{}", nullptr},
      {"[]", nullptr},
      {R"({"min_bits":-5})", nullptr},
      {R"({"char_cap":0})", nullptr},
      {R"({"cooldown_secs":18446744073709551615})", nullptr},
      {R"({"min_bits":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"cooldown_secs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"char_cap":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"match_name":null})", "invalid type: null, expected a string"},
      {R"({"say_name":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"([true,"a","b",0,0,0,true,true,false])", "invalid length 9, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct PowerTts"},
  };
  for (const auto& c : cases) {
    auto p = model::power_tts_from_json(parse(c.config));
    expect_read(p, c.error, c.config);
  }
}

TEST(PowerTtsRecord, defaults_fill_what_a_value_leaves_out) {
  // Positional, in field order, so swapping two fields of the same type in PowerTts would change
  // the meaning without a compile error.
  const PowerTts defaults{false, "", "", 0, 60, 200, true, true};
  EXPECT_EQ(model::power_tts_from_json(parse("{}")).value(), defaults);
  EXPECT_EQ(model::power_tts_from_json(parse("[]")).value(), defaults);
  // The array and the object spelling of the same two fields must give equal records, with the
  // other six still at their defaults.
  PowerTts two = defaults;
  two.enabled = true;
  two.match_name = "Message Effect";
  EXPECT_EQ(model::power_tts_from_json(parse(R"([true,"Message Effect"])")).value(), two);
  EXPECT_EQ(model::power_tts_from_json(parse(R"({"enabled":true,"match_name":"Message Effect"})")).value(), two);
}

class PowerTtsFile : public DataRootTest {
 protected:
  fs::path file() const { return imported() / "powertts.json"; }
};

TEST_F(PowerTtsFile, refused_config_leaves_the_file_as_it_was) {
  // Differs from the default record, so a rewrite with defaults would show up as well as a lost
  // file.
  const std::string before = R"({"enabled":true})";
  write_text(file(), before);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"min_bits":9223372036854775808})",
       "invalid Power-up TTS config: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"cooldown_secs":-1})", "invalid Power-up TTS config: invalid value: integer `-1`, expected u64"},
      {R"({"char_cap":1.5})", "invalid Power-up TTS config: invalid type: floating point `1.5`, expected usize"},
      {R"({"match_name":null})", "invalid Power-up TTS config: invalid type: null, expected a string"},
  };
  for (const auto& [config, message] : cases) {
    auto r = model::set_power_tts(root(), parse(config));
    // Must be an ASSERT: calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, message);
    EXPECT_EQ(read_text(file()), before);
  }
}

TEST_F(PowerTtsFile, file_is_read_afresh_and_broken_files_give_the_default) {
  struct Case {
    const char* file;  // nullptr: no file
    const char* reply;
  };
  const char* defaults =
      R"({"char_cap":200,"cooldown_secs":60,"enabled":false,"match_name":"","min_bits":0,"say_name":true,"use_moderation":true,"voice_id":""})";
  // The last three files are refused for text after the object, a repeated key and a negative
  // unsigned number. Nothing is salvaged from them: enabled stays false although two of them say
  // true.
  const std::vector<Case> cases = {
      {nullptr, defaults},
      {R"({"enabled":true})",
       R"({"char_cap":200,"cooldown_secs":60,"enabled":true,"match_name":"","min_bits":0,"say_name":true,"use_moderation":true,"voice_id":""})"},
      {R"({"enabled":true} x)", defaults},
      {R"({"enabled":true,"enabled":true})", defaults},
      {R"({"char_cap":-1})", defaults},
  };
  for (const auto& c : cases) {
    // Every round starts without a file, and removing one that is not there is no error. As the
    // root stays the same, a cached record would surface as the previous case's reply.
    fs::remove(file());
    if (c.file) write_text(file(), c.file);
    EXPECT_EQ(model::power_tts_to_json(model::get_power_tts(root())), parse(c.reply)) << (c.file ? c.file : "");
  }
  EXPECT_FALSE(fs::exists(imported() / "powertts.json.bak"));
}

TEST_F(PowerTtsFile, saved_file_is_the_whole_record_in_table_order) {
  // The unknown key is accepted but not stored, and the six fields not given are written out with
  // their defaults.
  ASSERT_TRUE(model::set_power_tts(root(), parse(R"({"enabled":true,"match_name":"Hi","other":1})")).has_value());
  EXPECT_EQ(read_text(file()),
            "{\n  \"enabled\": true,\n  \"match_name\": \"Hi\",\n  \"voice_id\": \"\",\n  \"min_bits\": 0,\n"
            "  \"cooldown_secs\": 60,\n  \"char_cap\": 200,\n  \"say_name\": true,\n  \"use_moderation\": true\n}");
  EXPECT_EQ(model::get_power_tts(root()).match_name, "Hi");
}

}  // namespace
}  // namespace gc::model_test
