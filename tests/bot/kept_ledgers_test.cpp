// The ledgers a connection keeps in memory: changes reach points.json at most once a second and all of them by the
// end of the connection; a file replaced from outside is read again.
#include <gtest/gtest.h>

#include "bot/points_ledger.hpp"
#include "session_harness.hpp"

namespace gc::bot_test {
namespace {

const char* kStore = R"({"loyalty":{"enabled":true,"name":"gems"},"store_enabled":true,
  "store":[{"command":"hug","name":"Hug","cost":10,"action":""}]})";

void set_bob(const fs::path& root, std::int64_t points) {
  bot::PointsLedger l;
  bot::add_points(l, "bob", "Bob", points);
  bot::save_points(l, bot::points_json_path(root));
}
std::int64_t stored_bob(const fs::path& root) {
  return bot::balance_of(bot::load_points(bot::points_json_path(root)), "bob");
}

TEST(KeptLedgers, changes_within_a_second_are_written_together_and_a_clean_stop_loses_none) {
  SessionHarness h(kStore);
  set_bob(h.root(), 100);
  // Moderators pass the store's cooldown, so every line redeems.
  h.mod_says("Bob", "!hug");
  EXPECT_EQ(h.only_reply(), "\u2705 Bob redeemed Hug for 10 gems! (90 left)");
  EXPECT_EQ(stored_bob(h.root()), 90) << "the first change goes out at once";
  h.mod_says("Bob", "!hug");
  h.mod_says("Bob", "!hug");
  EXPECT_EQ(h.replies().back(), "\u2705 Bob redeemed Hug for 10 gems! (70 left)");
  EXPECT_EQ(stored_bob(h.root()), 90) << "within the second the file is not written again";
  h.settle();
  EXPECT_EQ(stored_bob(h.root()), 70);
  h.mod_says("Bob", "!hug");
  EXPECT_EQ(h.only_reply(), "\u2705 Bob redeemed Hug for 10 gems! (60 left)");
  h.end_session();
  EXPECT_EQ(stored_bob(h.root()), 60) << "what a viewer was told survives the stop";
}

// A profile switch or a restored copy replaces points.json under a running bot: the bot answers from the new file,
// and its next change is made on it.
TEST(KeptLedgers, a_file_replaced_from_outside_is_read_again) {
  SessionHarness h(kStore);
  set_bob(h.root(), 100);
  h.say("Bob", "!points");
  EXPECT_EQ(h.only_reply(), "Bob, you have 100 gems. \U0001F4B0");
  set_bob(h.root(), 500);
  h.let_a_second_pass();
  h.say("Bob", "!points");
  EXPECT_EQ(h.only_reply(), "Bob, you have 500 gems. \U0001F4B0");
  h.mod_says("Bob", "!hug");
  h.end_session();
  EXPECT_EQ(stored_bob(h.root()), 490);
}

}  // namespace
}  // namespace gc::bot_test
