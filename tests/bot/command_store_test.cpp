// The dashboard's side of commands.json: seeding, the shallow merge, the section commands and what a damaged file
// leads to.
#include "bot/command_store.hpp"

#include <gtest/gtest.h>

#include "bot/bot_files.hpp"
#include "bot_test_support.hpp"
#include "model/command_set.hpp"

namespace gc::bot_test {
namespace {

// Runs the dashboard's getters and setters against a commands.json in a temporary data root and
// reads the file back to see what was really stored. Getters answer from the file and seed it when
// it is missing; setters read the current set, change one part and write the whole set again. The
// tests therefore watch two things: what a save changes in the sections it was not asked about,
// and whether the former text survives when it cannot be read.
class CommandStore : public ::testing::Test {
 protected:
  gc::test::TempDir tmp{"gc-bot-store"};
  // Members are initialised from top to bottom: the file path is built from root, and root from
  // tmp, so the three must stay in this order.
  fs::path root = tmp.path();
  fs::path file = bot::commands_json_path(root);

  json::Value stored() { return parse(read_text(file)); }
};

TEST_F(CommandStore, a_fresh_data_root_is_seeded_with_the_starter_set_by_any_getter) {
  // This getter runs on an empty root, so the call itself has to create the file that the next
  // line looks for.
  json::Value store = bot::get_store(root);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(store["enabled"], false);
  ASSERT_EQ(store["items"].size(), 3u);
  EXPECT_EQ(store["items"][0]["command"], "highlight");
  EXPECT_EQ(store["items"][1]["action"], "sound:airhorn");
  EXPECT_EQ(store["items"][2]["cost"], 1000);
  EXPECT_EQ(bot::get_commands(root), model::command_set_to_json(bot::starter_command_set()));
  // The file is the record's pretty form, keys in declared order, no final line break.
  EXPECT_EQ(read_text(file), model::write_command_set_pretty(bot::starter_command_set()));
  EXPECT_EQ(bot::get_loyalty(root), model::loyalty_to_json(model::default_loyalty()));
}

TEST_F(CommandStore, the_starter_set_survives_its_own_file_form) {
  // Writing the set and reading it back must give an equal value, otherwise the first save after
  // seeding would already change what the user sees.
  const model::CommandSet starter = bot::starter_command_set();
  auto back = model::command_set_from_text(model::write_command_set_pretty(starter));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, starter);
  ASSERT_EQ(starter.commands.size(), 8u);
  EXPECT_TRUE(starter.commands[4].aliases.empty());
  ASSERT_TRUE(starter.commands[3].panel.has_value());
  EXPECT_EQ(starter.commands[3].panel->accent, "#22d3a0");
  int with_hint = 0;
  for (const auto& c : starter.commands) {
    if (c.trigger != "settings") {
      EXPECT_FALSE(c.panel.has_value()) << c.trigger;
    }
    EXPECT_EQ(c.mod_only, c.trigger == "deaths" || c.trigger == "so") << c.trigger;
    const std::string hint = "(edit this in the glowcast dashboard)";
    if (c.response.ends_with(hint)) {
      ++with_hint;
      // What stands before the hint must end in exactly one space, so that the sentence and the
      // hint are neither glued together nor set apart by a double gap.
      const std::string before = c.response.substr(0, c.response.size() - hint.size());
      EXPECT_TRUE(before.ends_with(" ") && !before.ends_with("  ")) << c.trigger;
    }
  }
  EXPECT_EQ(with_hint, 5);
  const auto& so = starter.commands[7];
  // The first and last positions differ only if {target} occurs at least twice. If it were absent,
  // both searches would return npos and the check would fail.
  EXPECT_EQ(so.response.find("{target}") != so.response.rfind("{target}"), true);
  EXPECT_EQ(starter.commands[6].action, "counter:+1");
  // Only the commands, the timer, the greeting text and the store differ from the default set.
  model::CommandSet trimmed = starter;
  // Emptying the four parts that may differ leaves a set that must equal the default one, so a
  // starter value changed anywhere else shows up here.
  trimmed.commands.clear();
  trimmed.timers.clear();
  trimmed.greet.message.clear();
  trimmed.store.clear();
  EXPECT_EQ(trimmed, model::default_command_set());
}

TEST_F(CommandStore, set_commands_merges_top_level_keys_shallowly) {
  struct Case {
    const char* label;
    const char* stored;  // nullptr: none, so the starter set is seeded
    const char* config;
    const char* check_key;
    const char* expected;  // the key's value in the saved file
  };
  // Shallow means that a key in the config replaces the whole stored value. In the second row the
  // stored greeting "hi {user}" is lost, because the new greet section does not mention a message
  // and so gets an empty one.
  const std::vector<Case> cases = {
      {"quotes alone keeps the commands", nullptr, R"({"quotes":true})", "quotes", "true"},
      {"a nested section replaces the stored one whole", R"({"greet":{"enabled":false,"message":"hi {user}"}})",
       R"({"greet":{"enabled":true}})", "greet", R"({"enabled":true,"message":""})"},
      {"prefix alone keeps the loyalty section", R"({"loyalty":{"enabled":true,"name":"gems"}})",
       R"({"prefix":"?"})", "loyalty",
       R"({"enabled":true,"name":"gems","per_interval":0,"interval_min":0,"claim_command":""})"},
      {"a stored value that is not a command set gives way to the starter set", "5", R"({"prefix":"#"})", "loyalty",
       R"({"enabled":false,"name":"points","per_interval":10,"interval_min":5,"claim_command":"!points"})"},
  };
  const auto starter_commands = model::command_set_to_json(bot::starter_command_set())["commands"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row starts without the folder, otherwise the file saved by the row before would be
    // merged into this one.
    fs::remove_all(root / "imported");
    if (c.stored) write_text(file, c.stored);
    auto done = bot::set_commands(root, parse(c.config));
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(stored()[c.check_key], parse(c.expected));
    // The null test has to come first, since building a string_view from a null pointer is
    // undefined behaviour.
    if (!c.stored || std::string_view(c.stored) == "5") {
      EXPECT_EQ(stored()["commands"], starter_commands);
    }
  }
}

TEST_F(CommandStore, set_commands_refuses_what_does_not_read_and_leaves_the_file) {
  write_text(file, R"({"prefix":"!","quotes":true})");
  // The comparison is on the raw text, so even a rewrite with the same meaning but other spacing
  // would be noticed.
  const std::string before = read_text(file);
  struct Case {
    const char* config;
    const char* starts;
  };
  for (const Case& c : std::vector<Case>{{R"({"prefix":5})", "invalid command config: invalid type: integer `5`"},
                                         {R"("hello")", "invalid command config: invalid type: string \"hello\""},
                                         {R"({"commands":[{"response":"x"}]})",
                                          "invalid command config: missing field `trigger`"}}) {
    SCOPED_TRACE(c.config);
    auto done = bot::set_commands(root, parse(c.config));
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().message.starts_with(c.starts)) << done.error().message;
    EXPECT_EQ(read_text(file), before);
  }
}

TEST_F(CommandStore, get_commands_answers_the_stored_json_unchanged_until_a_save_drops_unknown_keys) {
  write_text(file, R"({"extra":{"a":1},"prefix":"?"})");
  EXPECT_EQ(bot::get_commands(root), parse(R"({"extra":{"a":1},"prefix":"?"})"));
  // The getter passes the stored JSON on as it is, but a setter goes through the typed record,
  // which has no place for "extra". Known keys such as the prefix come through the save.
  ASSERT_TRUE(bot::set_clips(root, model::Clips{true, "!c", 0, "", true}));
  EXPECT_FALSE(stored().contains("extra"));
  EXPECT_EQ(stored()["prefix"], "?");
  EXPECT_EQ(stored()["clips"], parse(R"({"enabled":true,"command":"!c","cooldown":0,"reply":"","also_obs":true})"));
  write_text(file, "[]");
  EXPECT_EQ(bot::stored_command_set(root), model::default_command_set()) << "the positional form of the default set";
}

TEST_F(CommandStore, section_setters_store_exactly_what_was_sent) {
  // Setters do not correct values: the negative cost, the repeated id and the empty fields come
  // back as they were sent.
  ASSERT_TRUE(bot::set_store(root, true,
                             {model::StoreItem{"hug", "Hug", -5, "", 0, true},
                              model::StoreItem{"hug", "Second hug", 10, "highlight", 3, false}}));
  auto store = bot::get_store(root);
  EXPECT_EQ(store["enabled"], true);
  ASSERT_EQ(store["items"].size(), 2u);
  EXPECT_EQ(store["items"][0]["cost"], -5);
  EXPECT_EQ(store["items"][1]["name"], "Second hug");
  ASSERT_TRUE(bot::set_shoutout(root, model::Shoutout{true, 0, ""}));
  EXPECT_EQ(bot::get_shoutout(root), parse(R"({"enabled":true,"min_viewers":0,"message":""})"));
  // The zeros are stored as zeros and not replaced by default values at save time.
  ASSERT_TRUE(bot::set_drops(root, model::Drops{true, 0, "", 0, 0, 0}));
  EXPECT_EQ(bot::get_drops(root)["interval_min"], 0);
  // The other sections kept what the first save wrote.
  EXPECT_EQ(bot::get_store(root), store);
}

// Torn text and valid JSON of the wrong shape alike: the card gets the starter set, reading leaves the file, and
// the next save keeps it aside and writes the starter set with its change, never an empty set.
TEST_F(CommandStore, a_damaged_or_wrong_typed_file_answers_the_starter_set_and_is_kept_aside_by_the_next_save) {
  const json::Value starter = model::command_set_to_json(bot::starter_command_set());
  // The texts fail in different ways: cut-off JSON, a byte order mark, an empty file, a bare
  // number, a list of wrong values, and objects with a wrong type or a missing trigger. All of
  // them must lead to the same result.
  for (const char* damaged : {"{\"prefix\": \"!\", ", "\xEF\xBB\xBF{}", "", "5", "[1,2,3]", R"({"prefix":5})",
                              R"({"commands":"hello"})", R"({"commands":[{"response":"no trigger"}]})"}) {
    SCOPED_TRACE(damaged);
    // Removing the folder also removes the copy set aside for the previous text, so that exactly
    // one is expected for each.
    fs::remove_all(root / "imported");
    write_text(file, damaged);
    EXPECT_EQ(bot::get_commands(root), starter);
    EXPECT_EQ(read_text(file), damaged) << "reading must not replace it";
    EXPECT_EQ(bot::get_store(root)["items"].size(), 3u);
    // This is the first write, and only now is the damaged text moved aside. The new loyalty
    // section goes into the starter set, whose commands must all be there afterwards.
    ASSERT_TRUE(bot::set_loyalty(root, model::Loyalty{true, "gems", 5, 1, "!gems"}));
    auto kept = kept_aside(file);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0]), damaged);
    EXPECT_EQ(stored()["loyalty"]["name"], "gems");
    EXPECT_EQ(stored()["commands"], starter["commands"]);
  }
}

TEST_F(CommandStore, a_write_that_fails_is_reported_with_the_file_name) {
  // A directory under the file's name can be neither read as text nor replaced by a file, so the
  // write fails without any need for special permissions.
  fs::create_directories(file);  // a folder where the file belongs
  auto done = bot::set_predictions(root, model::Predictions{true, "!bet"});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().message.starts_with("write commands.json: ")) << done.error().message;
  // The merging save takes a valid config, so its error must name the write too and not call the
  // config invalid.
  auto merged = bot::set_commands(root, parse(R"({"quotes":true})"));
  ASSERT_FALSE(merged);
  EXPECT_TRUE(merged.error().message.starts_with("write commands.json: ")) << merged.error().message;
}

}  // namespace
}  // namespace gc::bot_test
