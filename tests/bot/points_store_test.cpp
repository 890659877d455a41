// The points command, the leaderboard and the store, through chat lines.
#include <gtest/gtest.h>

#include "bot/points_ledger.hpp"
#include "session_harness.hpp"

namespace gc::bot_test {
namespace {

using namespace std::chrono_literals;

// Plays chat lines into a SessionHarness and checks the replies, the published frames, the
// recorded triggers and the files left behind. Balances are seeded by writing the points file
// directly: set_balances starts from an empty ledger, so it replaces earlier balances instead of
// adding to them. A running session looks at that file again once a second, so a test that seeds
// after the first chat line must let a second pass before the next one.
void set_balances(const fs::path& root, std::vector<std::tuple<std::string, std::string, std::int64_t>> rows) {
  bot::PointsLedger l;
  for (auto& [key, name, pts] : rows) bot::add_points(l, key, name, pts);
  bot::save_points(l, bot::points_json_path(root));
}

// The spaces around "gems" must not show up in replies. The entries differ on purpose: horn has a
// cooldown of 30, loud has no name and is announced by its command, and off is disabled.
const char* kLoyalty = R"({"loyalty":{"enabled":true,"name":" gems ","claim_command":"!points"},"store_enabled":true,
  "store":[{"command":"!Hydrate","name":"","cost":50,"action":"highlight"},
           {"command":"horn","name":"Air Horn","cost":0,"action":"sound:airhorn","cooldown":30},
           {"command":"loud","cost":1,"action":"SOUND:airhorn"},
           {"command":"death","name":"Death","cost":5,"action":"counter:reset"},
           {"command":"off","cost":0,"enabled":false}]})";

TEST(PointsCommand, balances_and_the_leaderboard) {
  SessionHarness h(kLoyalty);
  struct Step {
    const char* text;
    const char* reply;
    bool seed;
  };
  // The first two steps run before any points file exists. A bare "top" in any case asks for the
  // leaderboard, while "@top" asks for a user of that name. A balance reply repeats the name as
  // typed, and further words are ignored.
  const std::vector<Step> steps = {
      {"!points", "Bob, you have 0 gems. \U0001F4B0", false},
      {"!points top", "No gems earned yet \u2014 stick around to start banking some!", false},
      {"!points", "Bob, you have 12 gems. \U0001F4B0", true},
      {"!points @Alice", "Alice has 50 gems.", true},
      {"!points alice extra", "alice has 50 gems.", true},
      {"!points @top", "top has 0 gems.", true},
      {"!points TOP", "\U0001F3C6 Top gems: 1. carl (70) \u00B7 2. Alice (50) \u00B7 3. bob (50)", true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.text);
    if (s.seed)
      set_balances(h.root(), {{"bob", "bob", 50}, {"alice", "Alice", 50}, {"carl", "carl", 70}, {"dave", "dave", 10}});
    // This step is seeded twice: the second write replaces all four rows, leaving Bob alone with
    // 12.
    if (std::string(s.reply).starts_with("Bob, you have 12"))
      set_balances(h.root(), {{"bob", "Bob", 12}});
    h.let_a_second_pass();
    h.say("Bob", s.text);
    EXPECT_EQ(h.only_reply(), s.reply);
  }
  EXPECT_EQ(h.replied_triggers(), std::vector<std::string>(steps.size(), "points"));
}

TEST(Store, redemptions_cost_points_and_carry_out_their_action) {
  SessionHarness h(kLoyalty);
  // The wanted sound is second in the list, so it must be found by id. The frame takes its name
  // and volume from here, while the reply uses the store's "Air Horn".
  write_text(bot::sounds_json_path(h.root()),
             R"([{"id":"other","file":"o.mp3"},{"id":"airhorn","file":"horn.mp3","name":"Horn","volume":-3}])");
  set_balances(h.root(), {{"bob", "Bob", 60}});
  // The words after the command become the highlight's text, with the run of spaces reduced to
  // one.
  h.say("Bob", "!hydrate drink   up");
  EXPECT_EQ(h.only_reply(), "\u2705 Bob redeemed !Hydrate for 50 gems! (10 left)");
  ASSERT_EQ(h.frames.size(), 1u);
  EXPECT_EQ(json::write_json_compact(h.frames[0]),
            R"({"accent":null,"clear":false,"platform":"twitch","seconds":12,"t":"highlight","text":"drink up","user":"Bob"})");
  h.clock.advance(10s);
  h.say("Bob", "!hydrate");
  EXPECT_EQ(h.only_reply(),
            "Bob, !Hydrate costs 50 gems \u2014 you only have 10. Keep watching to earn more!");
  h.frames.clear();
  h.say("Bob", "!horn");
  EXPECT_EQ(h.only_reply(), "\u2705 Bob redeemed Air Horn for 0 gems! (10 left)");
  ASSERT_EQ(h.frames.size(), 1u);
  EXPECT_EQ(json::write_json_compact(h.frames[0]),
            R"({"by":"Bob","file":"horn.mp3","name":"Horn","t":"sound","volume":-3})");
  h.say("Bob", "!horn");
  EXPECT_TRUE(h.replies().empty()) << "within the cooldown: silence";
  // Mia has no balance, but horn costs 0, so the cooldown is all that could stop her.
  h.mod_says("Mia", "!horn");
  EXPECT_EQ(h.replies().size(), 1u) << "moderators pass the cooldown";
  h.frames.clear();
  // The point is taken although no sound frame follows: 10 - 1 = 9.
  h.say("Bob", "!loud");
  EXPECT_EQ(h.only_reply(), "\u2705 Bob redeemed loud for 1 gems! (9 left)");
  EXPECT_TRUE(h.frames.empty()) << "SOUND: in capitals is no sound action";
  h.say("Bob", "!off");
  EXPECT_TRUE(h.replies().empty());
  // The refused !hydrate was answered in chat but is missing here, as is the !horn that met
  // silence.
  EXPECT_EQ(h.replied_triggers(), (std::vector<std::string>{"store:hydrate", "store:horn", "store:horn", "store:loud"}));
  // The session may still hold the new balance in memory; without this the file could show an
  // older one.
  h.settle();
  EXPECT_EQ(bot::balance_of(bot::load_points(bot::points_json_path(h.root())), "bob"), 9);
}

TEST(Store, a_refusal_for_lack_of_points_records_no_cooldown) {
  SessionHarness h(kLoyalty);
  h.say("Bob", "!death");
  EXPECT_TRUE(h.only_reply().starts_with("Bob, Death costs 5 gems"));
  // Exactly the price is enough: 5 - 5 leaves 0.
  set_balances(h.root(), {{"bob", "Bob", 5}});
  h.let_a_second_pass();
  write_text(bot::counter_json_path(h.root()), R"({"stream":4,"alltime":9,"title":"D"})");
  h.say("Bob", "!death");
  EXPECT_EQ(h.only_reply(), "\u2705 Bob redeemed Death for 5 gems! (0 left)");
  // The reset touches the stream count and keeps the all-time count and title. Comparing parsed
  // values leaves the file's formatting free.
  EXPECT_EQ(parse(read_text(bot::counter_json_path(h.root()))), parse(R"({"stream":0,"alltime":9,"title":"D"})"));
}

}  // namespace
}  // namespace gc::bot_test
