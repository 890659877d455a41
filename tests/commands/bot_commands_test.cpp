// The bot's dashboard commands through the dispatcher: keys and type words the page sends, argument refusals that
// leave commands.json alone, and the answers' shapes.
#include <gtest/gtest.h>

#include <algorithm>

#include "bot/bot_files.hpp"
#include "bot/command_store.hpp"
#include "bot/bot_test_support.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "commands/fake_host.hpp"

namespace gc::bot_test {
namespace {

using commands::Answer;

// The members build on one another in this order: the temporary directory, its path, a host rooted
// there, then a dispatcher over the real command table. Each test gets its own directory, so a
// commands.json saved by one test is not seen by the next.
class BotCommands : public ::testing::Test {
 protected:
  gc::test::TempDir tmp{"gc-bot-commands"};
  fs::path root = tmp.path();
  commands::testing::FakeHost host{root};
  commands::Dispatcher dispatcher{commands::build_command_table(), host};

  // Takes the body as JSON text and waits for the answer, so a file can be read right after the
  // call. The default `{}` suits commands without keys.
  Answer call(const std::string& name, const std::string& args = "{}") {
    return commands::testing::call_and_wait(dispatcher, name, parse(args));
  }
};

// Arguments are compared as ordered lists of key and type word, so swapping two parameters fails
// here just as a rename does. Struct arguments are checked by their type word alone, not by their
// fields.
TEST_F(BotCommands, declare_the_keys_and_type_words_the_page_sends) {
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> expected = {
      {"bot_running", {}},
      {"get_commands", {}},
      {"set_commands", {{"config", "any"}}},
      {"set_loyalty",
       {{"enabled", "bool"}, {"name", "string"}, {"perInterval", "i64"}, {"intervalMin", "u32"},
        {"claimCommand", "string"}}},
      {"set_shoutout", {{"enabled", "bool"}, {"minViewers", "u32"}, {"message", "string"}}},
      {"set_minigames", {{"config", "Minigames"}}},
      {"set_predictions", {{"enabled", "bool"}, {"betCommand", "string"}}},
      {"set_songrequests", {{"enabled", "bool"}, {"command", "string"}}},
      {"set_clips",
       {{"enabled", "bool"}, {"command", "string"}, {"cooldown", "u32"}, {"reply", "string"}, {"alsoObs", "bool"}}},
      {"set_drops", {{"config", "Drops"}}},
      {"set_store", {{"enabled", "bool"}, {"items", "StoreItem[]"}}},
  };
  const auto table = commands::build_command_table();
  for (const auto& [name, args] : expected) {
    SCOPED_TRACE(name);
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.name == name; });
    // Has to be an ASSERT, because `it` is dereferenced below and the end iterator must not be.
    ASSERT_NE(it, table.end());
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& a : it->args) got.emplace_back(a.key, a.type);
    EXPECT_EQ(got, args);
  }
  // Getters need just one check, that they declare no arguments, so they are kept out of the list
  // above.
  for (const char* getter : {"get_loyalty", "get_shoutout", "get_minigames", "get_predictions", "get_songrequests",
                             "get_clips", "get_drops", "get_store"}) {
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.name == getter; });
    ASSERT_NE(it, table.end()) << getter;
    EXPECT_TRUE(it->args.empty()) << getter;
  }
}

TEST_F(BotCommands, bad_arguments_are_refused_before_anything_is_written) {
  // The snapshot is taken after a first successful read, so a later difference in the file can be
  // put down to the refused setters.
  ASSERT_TRUE(call("get_commands").ok);
  const std::string before = read_text(bot::commands_json_path(root));
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // The refusals come from different depths. A wrong type inside a list or struct still names the
  // outer key: the cost "5" of a store item is reported under `items`. A struct field that is left
  // out reads "missing field", a top-level key that is left out reads "missing required key".
  const std::vector<Case> cases = {
      {"set_clips", R"({"enabled":true,"command":"!c","cooldown":-1,"reply":"","alsoObs":false})",
       "invalid args `cooldown` for command `set_clips`: invalid value: integer `-1`, expected u32"},
      {"set_store", R"({"enabled":true,"items":[{"command":"a","cost":"5"}]})",
       "invalid args `items` for command `set_store`: invalid type: string \"5\", expected i64"},
      {"set_store", R"({"enabled":true,"items":[{"name":"a"}]})",
       "invalid args `items` for command `set_store`: missing field `command`"},
      {"set_minigames", R"({"config":null})",
       "invalid args `config` for command `set_minigames`: invalid type: null, expected struct Minigames"},
      {"set_drops", R"({"config":{"winners":1.0}})",
       "invalid args `config` for command `set_drops`: invalid type: floating point `1.0`, expected u32"},
      {"set_loyalty", R"({"enabled":true,"name":"p","perInterval":5,"intervalMin":1})",
       "invalid args `claimCommand` for command `set_loyalty`: command set_loyalty missing required key claimCommand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(parse(a.json), json::Value(c.error));
    // Compared after each case and not once at the end, so the trace names the call that touched
    // the file.
    EXPECT_EQ(read_text(bot::commands_json_path(root)), before);
  }
}

// The setter sends two of the eight fields, and the getter is expected to return all eight, with 0
// or an empty string for the rest. Both sides are parsed before comparing, so key order does not
// matter.
TEST_F(BotCommands, setters_answer_null_and_getters_the_saved_section) {
  Answer set = call("set_minigames", R"({"config":{"enabled":true,"max_bet":500}})");
  ASSERT_TRUE(set.ok) << set.json;
  EXPECT_EQ(set.json, "null");
  Answer got = call("get_minigames");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(parse(got.json),
            parse(R"({"cooldown":0,"duel_command":"","enabled":true,"gamble_command":"","max_bet":500,"min_bet":0,
                      "slots_command":"","win_chance":0})"));
  // Argument keys are camelCase but the saved section uses snake_case: `perInterval` comes back as
  // `per_interval`. The value -3 is accepted because that parameter is an i64, unlike
  // `intervalMin`, which is a u32.
  ASSERT_TRUE(call("set_loyalty",
                   R"({"enabled":true,"name":"gems","perInterval":-3,"intervalMin":0,"claimCommand":"!gems"})")
                  .ok);
  EXPECT_EQ(parse(call("get_loyalty").json),
            parse(R"({"claim_command":"!gems","enabled":true,"interval_min":0,"name":"gems","per_interval":-3})"));
  Answer running = call("bot_running");
  ASSERT_TRUE(running.ok);
  EXPECT_EQ(running.json, "false");
  // A torn or wrong-typed file never fails the card: it gets the starter set.
  for (const char* damaged : {"{", R"({"commands":[1,2,3]})"}) {
    write_text(bot::commands_json_path(root), damaged);
    Answer got = call("get_commands");
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(parse(got.json), model::command_set_to_json(bot::starter_command_set()));
  }
}

}  // namespace
}  // namespace gc::bot_test
