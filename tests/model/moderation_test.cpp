/*
 * Checks two separate moderation settings, each kept in its own file under the imported folder.
 * The chat moderation record is strict: a new configuration must decode completely before the file
 * is touched, and a file that does not decode is answered with defaults and set aside before it is
 * replaced. The message filter settings are lenient: words are normalised on saving, and the
 * filter ignores parts it cannot use. The file tests use a fresh data root per test and compare
 * exact bytes where the stored layout matters.
 */
#include "model/moderation.hpp"

#include <gtest/gtest.h>

#include "model/message_filter_settings.hpp"
#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

using model::Moderation;

TEST(ModerationRecord, default_record_holds_the_documented_values) {
  // Compared as a value, so key order does not matter, but a field added to the record or removed
  // from it fails here.
  const Moderation m = model::default_moderation();
  EXPECT_EQ(model::moderation_to_json(m), parse(R"({
    "banned_words": [], "block_links": true, "block_slurs": true, "caps_min_len": 12, "enabled": false,
    "exempt_subs": false, "max_caps_pct": 80, "max_emotes": 0, "max_length": 0, "max_repeat": 0,
    "max_symbols_pct": 70, "permit_domains": ["twitch.tv", "clips.twitch.tv", "youtube.com", "youtu.be"],
    "strike_window_secs": 1800, "timeouts": [0, 600, 1800], "warn_in_chat": true})"));
}

TEST(ModerationRecord, decoding_accepts_and_refuses_by_field_type) {
  struct Case {
    const char* config;
    const char* error;  // nullptr: decodes
  };
  // Only the type's width limits a number here. 150 reads for max_caps_pct because it fits 8 bits,
  // while 300 exceeds 255. The widest fields take 18446744073709551615, the largest unsigned
  // 64-bit number. A 0 does not count as false, and 1.0 does not count as an integer. The long
  // array has 16 elements for 15 fields.
  const std::vector<Case> cases = {
      {"{}", nullptr},
      {"[]", nullptr},
      {R"({"max_caps_pct":150})", nullptr},
      {R"({"max_caps_pct":300})", "invalid value: integer `300`, expected u8"},
      {R"({"max_caps_pct":50.5})", "invalid type: floating point `50.5`, expected u8"},
      {R"({"max_caps_pct":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"max_caps_pct":null})", "invalid type: null, expected u8"},
      {R"({"max_emotes":4294967295})", nullptr},
      {R"({"max_emotes":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"caps_min_len":18446744073709551615})", nullptr},
      {R"({"caps_min_len":-2})", "invalid value: integer `-2`, expected usize"},
      {R"({"max_repeat":1.0})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"strike_window_secs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"timeouts":[]})", nullptr},
      {R"({"timeouts":[4294967296]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"permit_domains":"twitch.tv"})", "invalid type: string \"twitch.tv\", expected a sequence"},
      {R"({"banned_words":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"warn_in_chat":0})", "invalid type: integer `0`, expected a boolean"},
      {"[true,false,true,[],80,12,70,0,0,0,[],true,[],1800,true,false]",
       "invalid length 16, expected fewer elements in array"},
      {"\"strict\"", "invalid type: string \"strict\", expected struct Moderation"},
      {"null", "invalid type: null, expected struct Moderation"},
  };
  for (const auto& c : cases) {
    auto m = model::moderation_from_json(parse(c.config));
    // The returned flag is not needed, because these rows check acceptance and messages only. The
    // values are checked in the next test.
    expect_read(m, c.error, c.config);
  }
}

TEST(ModerationRecord, missing_keys_take_the_default_record) {
  EXPECT_EQ(model::moderation_from_json(parse("{}")).value(), model::default_moderation());
  EXPECT_EQ(model::moderation_from_json(parse("[]")).value(), model::default_moderation());

  Moderation expected = model::default_moderation();
  expected.enabled = true;
  // True is already the default. It is set again because the positional input below sends it as
  // the third element, after enabled and exempt_subs.
  expected.block_links = true;
  EXPECT_EQ(model::moderation_from_json(parse("[true,false,true]")).value(), expected);
  // The same record from a keyed object: the unknown colour key is skipped and the other fields
  // take their defaults.
  EXPECT_EQ(model::moderation_from_json(parse(R"({"enabled":true,"colour":"red"})")).value(), expected);

  auto caps = model::moderation_from_json(parse(R"({"caps_min_len":18446744073709551615})"));
  // The number must stay an integer throughout. A double cannot hold it exactly and would round it
  // up to 2 to the power 64.
  EXPECT_EQ(caps->caps_min_len, 18446744073709551615u);
}

TEST(ModerationRecord, pretty_text_reads_back_and_text_reader_refuses_repeats) {
  // The emptied lists matter, because permit_domains and timeouts have entries by default. They
  // must come back empty instead of being refilled. 255 is the top of the 8-bit range.
  Moderation m;
  m.enabled = true;
  m.permit_domains = {};
  m.banned_words = {"one", "two words"};
  m.timeouts = {};
  m.max_caps_pct = 255;
  auto back = model::moderation_from_text(model::write_moderation_pretty(m));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, m);
  // The repeat is refused even though both entries are valid booleans.
  auto twice = model::moderation_from_text(R"({"enabled":true,"enabled":false})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_TRUE(twice.error().message.starts_with("duplicate field `enabled`"));
}

// Names the chat moderation file but does not create it or its folder, so a test starts without a
// saved file unless it writes one.
class ChatmodFile : public DataRootTest {
 protected:
  fs::path file() const { return imported() / "chatmod.json"; }
};

TEST_F(ChatmodFile, refused_config_leaves_the_file_byte_identical) {
  // Keys out of order, a foreign key and no final newline: whatever was there stays exactly as it was.
  const std::string before = "{\"warn_in_chat\":false, \"enabled\":true, \"mine\": 1}\n\n";
  write_text(file(), before);
  // The message is a fixed prefix followed by the reader's own text, so the caller learns which
  // value was refused.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"max_caps_pct":300})", "invalid moderation config: invalid value: integer `300`, expected u8"},
      {R"({"max_caps_pct":50.5})", "invalid moderation config: invalid type: floating point `50.5`, expected u8"},
      {R"({"max_caps_pct":-1})", "invalid moderation config: invalid value: integer `-1`, expected u8"},
      {R"({"max_caps_pct":null})", "invalid moderation config: invalid type: null, expected u8"},
      {R"({"timeouts":[4294967296]})", "invalid moderation config: invalid value: integer `4294967296`, expected u32"},
      {"\"on\"", "invalid moderation config: invalid type: string \"on\", expected struct Moderation"},
  };
  for (const auto& [config, message] : cases) {
    auto r = model::set_chatmod(root(), parse(config));
    ASSERT_FALSE(r.has_value()) << config;
    EXPECT_EQ(r.error().message, message);
    // The file is compared after each refusal, so an unwanted write is pinned to the configuration
    // that caused it.
    EXPECT_EQ(read_text(file()), before) << config;
  }
  // Refusals must not leave any extra file either, such as a temporary one or a set-aside copy.
  EXPECT_EQ(files_below(imported()), std::vector<fs::path>{"chatmod.json"});
}

TEST_F(ChatmodFile, saved_file_holds_all_fifteen_keys_in_table_order) {
  // The saved text is the decoded record, not the input, so the unknown key disappears and missing
  // fields are written with their defaults.
  ASSERT_TRUE(model::set_chatmod(root(), parse(R"({"enabled":true,"unknown":[1,2]})")).has_value());
  const std::string text = read_text(file());
  EXPECT_EQ(text.find("unknown"), std::string::npos);
  // The opening keys prove record order with two-space indentation; sorted keys would begin with
  // banned_words. The ending shows that no newline follows the closing brace.
  EXPECT_TRUE(text.starts_with("{\n  \"enabled\": true,\n  \"exempt_subs\": false,\n  \"block_links\": true,"));
  EXPECT_TRUE(text.ends_with("\"warn_in_chat\": true\n}"));
  Moderation expected;
  expected.enabled = true;
  EXPECT_EQ(model::moderation_from_text(text).value(), expected);
}

TEST_F(ChatmodFile, create_imported_failure_is_reported_and_nothing_written) {
  // A plain file takes the folder's name, so creating the folder must fail.
  write_text(root() / "imported", "a file where the folder should be");
  auto r = model::set_chatmod(root(), parse("{}"));
  ASSERT_FALSE(r.has_value());
  // Only the prefix is fixed, because the rest describes the underlying failure.
  EXPECT_TRUE(r.error().message.starts_with("create imported: ")) << r.error().message;
}

TEST_F(ChatmodFile, reply_is_the_file_value_when_it_reads_as_the_record_else_the_default_value) {
  struct Case {
    const char* file;  // nullptr: no file
    const char* reply;
  };
  // The table below keeps pointers into this string, so it has to outlive the loop and must not be
  // changed after the table is built.
  const std::string defaults = json::write_json_compact(model::moderation_to_json(model::default_moderation()));
  // Decoding decides whether the file's value may be used, but the reply is that value itself and
  // not the decoded record. In the fourth row the unknown keys stay and missing fields are not
  // filled in. In the row before it, "yes" is no boolean, so the whole reply is the default. A
  // repeated key, a truncated text and a leading byte order mark also lead to the default.
  const std::vector<Case> cases = {
      {nullptr, defaults.c_str()},
      {"[1,2]", defaults.c_str()},
      {R"({"enabled":"yes","zeta":1,"alpha":2})", defaults.c_str()},
      {R"({"enabled":true,"zeta":1,"alpha":2})", R"({"alpha":2,"enabled":true,"zeta":1})"},
      {R"({"enabled":true,"enabled":false})", defaults.c_str()},
      {R"({"enabled":true,"max_caps)", defaults.c_str()},
      {"\xEF\xBB\xBF{}", defaults.c_str()},
  };
  for (const auto& c : cases) {
    // Removing the previous row's file lets the row without a file really run without one.
    // Removing a file that does not exist is not an error.
    fs::remove(file());
    if (c.file) write_text(file(), c.file);
    EXPECT_EQ(model::get_chatmod(root()), parse(c.reply)) << (c.file ? c.file : "(none)");
  }
  fs::remove(file());
  (void)model::get_chatmod(root());
  // Asking for the settings must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ChatmodFile, undecodable_file_is_kept_aside_before_a_save_replaces_it) {
  // Only max_caps_pct is bad, since 999 does not fit 8 bits. That is enough to make the whole file
  // count as undecodable, although its word list is readable.
  const std::string broken = R"({"enabled":true,"banned_words":["x"],"max_caps_pct":999})";
  write_text(file(), broken);
  // The crash log is shared by the whole test process, so its size is taken first and only the
  // lines added after it are examined.
  const auto crash_from = crash_log_size();
  ASSERT_TRUE(model::set_chatmod(root(), parse("{}")).has_value());
  std::vector<fs::path> kept;
  for (const auto& f : files_below(imported())) {
    // The copy is found by its prefix, because the rest of the name is not fixed by this test.
    if (f.string().starts_with("chatmod.json.corrupt-")) kept.push_back(f);
  }
  ASSERT_EQ(kept.size(), 1u);
  // The copy holds the original bytes, so the words in the broken file can still be recovered
  // after the save.
  EXPECT_EQ(read_text(imported() / kept[0]), broken);
  const auto lines = crash_lines_since(crash_from);
  // One set-aside file produces exactly one log line, which names the copy and gives settings as
  // its source.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(kept[0].string()), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"source\":\"settings\""), std::string::npos);

  // A file that decodes is replaced without a copy.
  const auto again = crash_log_size();
  // The file now holds the record just saved, which decodes, so this save must add nothing to the
  // log.
  ASSERT_TRUE(model::set_chatmod(root(), parse(R"({"enabled":true})")).has_value());
  EXPECT_TRUE(crash_lines_since(again).empty());
}

// Same arrangement for the message filter settings, which live beside the chat moderation file
// under another name.
class ModerationSettingsFile : public DataRootTest {
 protected:
  fs::path file() const { return imported() / "moderation.json"; }
};

TEST_F(ModerationSettingsFile, words_are_trimmed_lowercased_and_kept_in_order) {
  // Trimming and lowercasing follow Unicode, not just ASCII. Some literals are split in two
  // because a hex escape takes all hex digits after it, so a C directly after \x89 would be read
  // as part of the escape.
  const std::vector<std::string> words = {
      "  BadWord ",
      "\xE3\x80\x80\xC3\x89" "COLE\xC2\xA0",  // ideographic space, ÉCOLE, no-break space
      "\t\n",                             // empty once trimmed: dropped
      "TWO  Words",                       // inner white space stays
      "\xCE\x9F\xCE\xA3",                 // ΟΣ: final sigma
      "\xC4\xB0stanbul",                  // İ expands to i + combining dot
      "badword",                          // duplicates stay
  };
  ASSERT_TRUE(model::set_moderation(root(), true, "Skip", words).has_value());
  // Seven words go in and six come out, as only the blank one is dropped. The mode "Skip" is
  // stored as redact. The capital sigma at the end of its word becomes the final form, CF 82.
  EXPECT_EQ(read_text(file()),
            "{\n  \"enabled\": true,\n  \"mode\": \"redact\",\n  \"words\": [\n    \"badword\",\n"
            "    \"\xC3\xA9" "cole\",\n    \"two  words\",\n    \"\xCE\xBF\xCF\x82\",\n"
            "    \"i\xCC\x87stanbul\",\n    \"badword\"\n  ]\n}");
}

TEST_F(ModerationSettingsFile, mode_is_skip_only_for_the_exact_text) {
  // Case and surrounding space count here, unlike in the words. Anything other than the exact text
  // is stored as redact instead of being refused.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"skip", "skip"}, {"Skip", "redact"}, {" skip", "redact"}, {"", "redact"}, {"redact", "redact"}};
  for (const auto& [mode, stored] : cases) {
    ASSERT_TRUE(model::set_moderation(root(), false, mode, {}).has_value());
    EXPECT_EQ(model::get_moderation(root()),
              (json::Value{{"enabled", false}, {"mode", stored}, {"words", json::Value::array()}}))
        << mode;
  }
  // The loop overwrites one file, so these bytes come from its last case. An empty word list is
  // written as [] on the same line.
  EXPECT_EQ(read_text(file()), "{\n  \"enabled\": false,\n  \"mode\": \"redact\",\n  \"words\": []\n}");
}

TEST_F(ModerationSettingsFile, get_moderation_answers_the_value_unchanged_or_the_default) {
  // This default has the filter enabled, whereas the default chat moderation record is disabled.
  const json::Value defaults{{"enabled", true}, {"mode", "redact"}, {"words", json::Value::array()}};
  EXPECT_EQ(model::get_moderation(root()), defaults);
  write_text(file(), "[3]");
  EXPECT_EQ(model::get_moderation(root()), defaults) << "never a value of another type";
  // Any object is returned as it stands, with its extra key and without the missing mode or words.
  // No decoding into a record is required, unlike for the chat moderation reply.
  write_text(file(), R"({"enabled":false,"extra":1})");
  EXPECT_EQ(model::get_moderation(root()), parse(R"({"enabled":false,"extra":1})"));
  write_text(file(), "{\"enabled\":");
  EXPECT_EQ(model::get_moderation(root()), defaults);
}

TEST_F(ModerationSettingsFile, filter_reads_only_what_it_understands) {
  struct Case {
    const char* file;  // nullptr: no file
    // The values are, in order, whether the filter is enabled, whether it skips, and the word
    // list.
    model::MessageFilterSettings expected;
  };
  // A field of the wrong type falls back alone. The text "false" is not a boolean, so the filter
  // stays enabled, and "SKIP" does not match. In the word list " Foo " becomes foo, the number and
  // null are passed over, blanks and the second foo are dropped, and BAR becomes bar. Saving keeps
  // duplicates; this reader removes them.
  const std::vector<Case> cases = {
      {nullptr, {true, false, {}}},
      {"not json", {true, false, {}}},
      {"[1]", {true, false, {}}},
      {R"({"enabled":false,"mode":"skip"})", {false, true, {}}},
      {R"({"enabled":"false","mode":"SKIP"})", {true, false, {}}},
      {R"({"enabled":0,"mode":1})", {true, false, {}}},
      {R"({"words":[" Foo ",7,null,"foo","","  ","BAR"]})", {true, false, {"foo", "bar"}}},
      {R"({"words":"foo"})", {true, false, {}}},
  };
  for (const auto& c : cases) {
    fs::remove(file());
    if (c.file) write_text(file(), c.file);
    // Loading returns settings for unreadable files as well, so there is no error result to check
    // first.
    EXPECT_EQ(model::load_message_filter_settings(root()), c.expected) << (c.file ? c.file : "(none)");
  }
}

}  // namespace
}  // namespace gc::model_test
