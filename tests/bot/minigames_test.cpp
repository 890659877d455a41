// Gamble, slots and duels: stakes, the slot table, cooldowns and the duel's accept.
#include <gtest/gtest.h>

#include <map>

#include "bot/points_ledger.hpp"
#include "session_harness.hpp"

namespace gc::bot_test {
namespace {

using namespace std::chrono_literals;

TEST(MinigameRules, check_bet_and_the_published_splitmix_step) {
  const model::Minigames d = model::default_minigames();
  // The second argument is the bet asked for and the third the balance. Asking 100 with 5 held
  // fails on the balance, while asking 5 with 50 held fails on the bet itself, both against the
  // default minimum of 10.
  EXPECT_EQ(bot::check_bet(d, 100, 5).error().message, "you need at least 10 to play (you have 5)");
  EXPECT_EQ(bot::check_bet(d, 5, 50).error().message, "minimum bet is 10");
  // A bet above the balance is not refused but lowered to it: 80 asked with 50 held plays 50.
  EXPECT_EQ(*bot::check_bet(d, 80, 50), 50);
  model::Minigames capped = d;
  capped.max_bet = 30;
  // max_bet lowers a bet in the same way: 1000 asked with 500 held plays 30, and 20 is under the
  // cap and stays as asked.
  EXPECT_EQ(*bot::check_bet(capped, 1000, 500), 30);
  EXPECT_EQ(*bot::check_bet(capped, 20, 500), 20);
  // SplitMix64 from state 0 gives the generator's well-known first output.
  EXPECT_EQ(bot::splitmix64_next(0), 0xE220A8397B1DCDAFull);
}

TEST(MinigameRules, slot_payouts_follow_the_table) {
  std::map<std::string, int> seen;
  for (std::uint64_t seed = 0; seed < 20000; ++seed) {
    auto spin = bot::slots_spin(seed, 100);
    // One side is made a std::string so that == compares the text, never the addresses of two C
    // strings.
    const bool three = std::string(spin.symbols[0]) == spin.symbols[1] && std::string(spin.symbols[1]) == spin.symbols[2];
    const bool two = !three && (std::string(spin.symbols[0]) == spin.symbols[1] ||
                                std::string(spin.symbols[1]) == spin.symbols[2] ||
                                std::string(spin.symbols[0]) == spin.symbols[2]);
    // A pair pays one and a half times the stake wherever it stands, first and third place
    // included.
    if (two) {
      EXPECT_EQ(spin.payout, 150);
    }
    if (!two && !three) {
      EXPECT_EQ(spin.payout, 0);
    }
    if (three) ++seen[std::string(spin.symbols[0]) + "=" + std::to_string(spin.payout)];
  }
  // A map's count is 0 or 1, so this asks that three of a kind with this payout came up at least
  // once over the seeds, not how often.
  EXPECT_EQ(seen.count("\U0001F352=300"), 1u);
  EXPECT_EQ(seen.count("\U0001F34B=400"), 1u);
}

class Games : public ::testing::Test {
 protected:
  // A win_chance of 100 takes the luck out of gambling. The custom "accept" command shows when the
  // duel code leaves an !accept alone.
  SessionHarness h{R"({"loyalty":{"enabled":true,"name":"gems"},"minigames":{"enabled":true,"gamble_command":"!gamble",
    "slots_command":"!slots","duel_command":"!duel","min_bet":10,"win_chance":100,"cooldown":0},
    "commands":[{"trigger":"accept","response":"custom accept"}]})"};
  // Starts from an empty ledger, so the file ends up holding these rows alone, keyed by the
  // lower-cased name.
  void balances(std::vector<std::pair<std::string, std::int64_t>> rows) {
    bot::PointsLedger l;
    for (auto& [n, p] : rows) bot::add_points(l, gc::unicode::to_lower_full(n), n, p);
    bot::save_points(l, bot::points_json_path(h.root()));
  }
  // Reads the file, not the session's memory, so it sees only what the session has already written
  // out.
  std::int64_t balance(const std::string& key) {
    return bot::balance_of(bot::load_points(bot::points_json_path(h.root())), key);
  }
};

TEST_F(Games, a_sure_gamble_doubles_and_the_cooldown_silences_the_next) {
  balances({{"Bob", 50}});
  h.say("Bob", "!gamble");
  EXPECT_EQ(h.only_reply(), "Usage: !gamble <amount|all>");
  // Played at once after the usage reply, which therefore starts no cooldown. The win adds the
  // stake: 50 + 50 = 100.
  h.say("Bob", "!gamble all");
  EXPECT_EQ(h.only_reply(), "\U0001F3B2 Bob gambled 50 and WON! +50 gems (balance 100)");
  EXPECT_EQ(balance("bob"), 100);
  h.clock.advance(19s);
  h.say("Bob", "!gamble 10");
  EXPECT_TRUE(h.replies().empty()) << "a cooldown of 0 means 20 s";
  h.clock.advance(1s);
  h.say("Bob", "!gamble 5");
  EXPECT_EQ(h.only_reply(), "Bob, minimum bet is 10.");
  // Four lines were sent and three answered: the one silenced by the cooldown is still recorded as
  // a minigame.
  EXPECT_EQ(h.replied_triggers(), std::vector<std::string>(4, "minigame"));
}

TEST_F(Games, slots_take_the_stake_and_pay_by_the_table) {
  balances({{"Bob", 1000}});
  h.say("Bob", "!slots 100");
  auto reply = h.only_reply();
  ASSERT_TRUE(reply.starts_with("\U0001F3B0 [ ")) << reply;
  const auto after = balance("bob");
  // No match leaves 1000 - 100 = 900, a pair 900 + 150 = 1050, and three of a kind more, such as
  // 900 + 300 = 1200.
  EXPECT_TRUE(after == 900 || after == 1050 || after > 1100) << after;
}

TEST_F(Games, a_duel_is_challenged_accepted_and_settled) {
  balances({{"Bob", 100}, {"Carl", 100}});
  h.say("Carl", "!accept");
  EXPECT_EQ(h.only_reply(), "custom accept") << "no challenge pending: the message passes on";
  h.say("Bob", "!duel @Bob 10");
  EXPECT_EQ(h.only_reply(), "Bob, you can't duel yourself!");
  h.say("Bob", "!duel @@Carl");
  EXPECT_EQ(h.only_reply(), "Usage: !duel @user <amount>");
  // The full cooldown passes here, so no earlier line can silence the challenge.
  h.clock.advance(20s);
  h.say("Bob", "!duel @@Carl 40");
  EXPECT_EQ(h.only_reply(),
            "\u2694\uFE0F Bob challenges Carl to a duel for 40 gems! Carl, type !accept within 60s.");
  // The challenged name is matched whatever its case, and the result shows it as the accepting
  // viewer writes it.
  h.say("CARL", "!accept");
  auto result = h.only_reply();
  EXPECT_TRUE(result.starts_with("\u2694\uFE0F Bob vs CARL for 40 gems \u2014 \U0001F3C6 ")) << result;
  // The stake moves from loser to winner and no points appear or vanish: Bob ends with 60 or 140,
  // Carl with the rest of 200.
  EXPECT_EQ(balance("bob") + balance("carl"), 200);
  EXPECT_TRUE(balance("bob") == 60 || balance("bob") == 140);
}

TEST_F(Games, challenges_expire_after_a_minute) {
  balances({{"Bob", 100}, {"Carl", 100}});
  h.say("Bob", "!duel carl 40");
  // Takes the challenge's own reply out of the way, so that only_reply() below sees just the
  // answer to !accept.
  h.replies();
  h.clock.advance(60s);
  h.session().wake();
  h.say("Carl", "!accept");
  EXPECT_EQ(h.only_reply(), "custom accept");
}

}  // namespace
}  // namespace gc::bot_test
