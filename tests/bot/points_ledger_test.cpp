// points.json: the reading rules, the written form, saturation, the leaderboard order and saves that must never
// wipe balances.
#include "bot/points_ledger.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "bot_test_support.hpp"

namespace gc::bot_test {
namespace {

// Checks the ledger first as text and in memory, then through a real file in a temporary
// directory. The two ways of reading treat a bad entry differently: read_points_text returns false
// for the whole text, while load_points keeps the good entries and sets source_damaged on the
// ledger it returns. Balances change through add_points and are read with balance_of, which
// answers 0 for an unknown key, so tests that care whether an entry exists look at users directly.
TEST(PointsFile, reads_what_the_rules_accept_and_nothing_else) {
  struct Case {
    const char* text;
    bool reads;
    std::int64_t alice;  // balance of key "alice" when it reads
  };
  // The first seven rows read: an entry may be an object or a [name, points] pair, the users may
  // sit in a one-element array, unknown fields are skipped, and of two equal user keys the later
  // wins (1, then 2, gives 2). The rest are refused, among them points that are missing,
  // fractional or one above INT64_MAX, a field repeated inside one entry, a pair with one or three
  // elements, and text after the closing brace.
  const std::vector<Case> cases = {
      {R"({"users":{"alice":{"name":"Alice","points":-20}}})", true, -20},
      {R"({"users":{"alice":["Alice",7]}})", true, 7},
      {R"([{"alice":{"name":"A","points":3}}])", true, 3},
      {"[]", true, 0},
      {R"({"other":[1,{"x":2}],"users":{"alice":{"points":4,"name":"A","colour":"red"}}})", true, 4},
      {R"({"users":{"alice":{"name":"A","points":1},"alice":{"name":"A","points":2}}})", true, 2},
      {" {\"users\":{}}\r\n\t", true, 0},
      {R"({"users":{"alice":{"name":"A"}}})", false, 0},
      {R"({"users":{"alice":{"name":"A","points":1.5}}})", false, 0},
      {R"({"users":{"alice":{"name":"A","points":9223372036854775808}}})", false, 0},
      {R"({"users":{"alice":{"name":"A","points":1,"points":1}}})", false, 0},
      {R"({"users":{},"users":{}})", false, 0},
      {R"({"users":[]})", false, 0},
      {R"({"users":{"alice":["A"]}})", false, 0},
      {R"({"users":{"alice":["A",1,2]}})", false, 0},
      {R"([{}, {}])", false, 0},
      {R"("users")", false, 0},
      {R"({"users":{}} x)", false, 0},
      {R"({"users":{"alice":{"name":5,"points":1}}})", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bot::PointsLedger ledger;
    EXPECT_EQ(bot::read_points_text(c.text, ledger), c.reads);
    // After a refusal the ledger's content is not checked, so the 0 in those rows is a filler and
    // no expected balance.
    if (c.reads) {
      EXPECT_EQ(bot::balance_of(ledger, "alice"), c.alice);
    }
  }
}

TEST(PointsFile, writes_the_pretty_form_and_reads_it_back) {
  bot::PointsLedger empty;
  EXPECT_EQ(bot::write_points_text(empty), "{\n  \"users\": {}\n}");
  bot::PointsLedger one;
  bot::add_points(one, "z\xC3\xBC", "Z\xC3\x9C \"q\"", 12);
  // The comparison is byte for byte: two spaces per level, no line end after the last brace,
  // quotes escaped and UTF-8 bytes left as they are.
  EXPECT_EQ(bot::write_points_text(one),
            "{\n  \"users\": {\n    \"z\xC3\xBC\": {\n      \"name\": \"Z\xC3\x9C \\\"q\\\"\",\n      \"points\": 12\n"
            "    }\n  }\n}");
  bot::PointsLedger back;
  ASSERT_TRUE(bot::read_points_text(bot::write_points_text(one), back));
  EXPECT_EQ(back.users.at("z\xC3\xBC").name, "Z\xC3\x9C \"q\"");
}

TEST(PointsLedgerOps, add_creates_renames_and_saturates) {
  bot::PointsLedger l;
  bot::add_points(l, "alice", "alice", 0);
  EXPECT_EQ(l.users.count("alice"), 1u) << "an entry exists even after a delta of 0";
  // The key finds the same entry again, and the name given last replaces the stored one.
  bot::add_points(l, "alice", "ALICE", 5);
  EXPECT_EQ(l.users["alice"].name, "ALICE");
  EXPECT_EQ(bot::balance_of(l, "alice"), 5);
  // 5 + INT64_MAX does not fit in 64 bits, so the sum must stop at the limit; a plain signed
  // addition would be undefined behaviour.
  bot::add_points(l, "alice", "ALICE", INT64_MAX);
  EXPECT_EQ(bot::balance_of(l, "alice"), INT64_MAX);
  // Starting from 0 this lands exactly on the minimum, so the next -1 is the step that has to be
  // clamped.
  bot::add_points(l, "bob", "bob", INT64_MIN);
  bot::add_points(l, "bob", "bob", -1);
  EXPECT_EQ(bot::balance_of(l, "bob"), INT64_MIN);
  EXPECT_EQ(bot::balance_of(l, "nobody"), 0);
}

TEST(PointsLedgerOps, top_standings_orders_by_points_then_lower_cased_name) {
  bot::PointsLedger l;
  bot::add_points(l, "bob", "bob", 50);
  bot::add_points(l, "alice", "Alice", 50);
  bot::add_points(l, "carl", "carl", 70);
  bot::add_points(l, "dave", "dave", 10);
  using Row = std::pair<std::string, std::int64_t>;
  // bob was added before Alice, yet the tie at 50 goes by name. The limit of 3 cuts off dave, and
  // the rows carry the display name, not the key.
  EXPECT_EQ(bot::top_standings(l, 3), (std::vector<Row>{{"carl", 70}, {"Alice", 50}, {"bob", 50}}));
  bot::PointsLedger two;
  bot::add_points(two, "x", "x", -3);
  // With equal points, a name that is the beginning of another comes first; negative balances are
  // ranked too.
  bot::add_points(two, "xy", "xy", -3);
  EXPECT_EQ(bot::top_standings(two, 3), (std::vector<Row>{{"x", -3}, {"xy", -3}}));
  EXPECT_TRUE(bot::top_standings(bot::PointsLedger{}, 3).empty());
}

TEST(PointsLedgerFile, the_first_change_creates_the_file_and_keys_are_taken_as_written) {
  gc::test::TempDir tmp{"gc-bot-points"};
  const fs::path path = tmp / "imported" / "points.json";
  // Nothing has been written yet: a missing file loads as an empty ledger, and the save below has
  // to create the directory as well.
  auto ledger = bot::load_points(path);
  EXPECT_TRUE(ledger.users.empty());
  bot::add_points(ledger, "alice", "alice", 3);
  bot::save_points(ledger, path);
  ASSERT_TRUE(fs::exists(path));
  write_text(path, R"({"users":{"Alice":{"name":"Alice","points":9}}})");
  auto again = bot::load_points(path);
  EXPECT_EQ(bot::balance_of(again, "alice"), 0) << "keys are not lower-cased on reading";
  // This adds a second entry beside "Alice" instead of raising her 9, so both keys must survive
  // the save.
  bot::add_points(again, "alice", "Alice", 1);
  bot::save_points(again, path);
  auto last = bot::load_points(path);
  EXPECT_EQ(bot::balance_of(last, "Alice"), 9);
  EXPECT_EQ(bot::balance_of(last, "alice"), 1);
}

// One bad entry costs that entry only: the others are carried over, the whole old file is kept aside.
TEST(PointsLedgerFile, a_save_after_a_damaged_file_keeps_the_old_balances_aside) {
  gc::test::TempDir tmp{"gc-bot-points"};
  const fs::path path = tmp / "imported" / "points.json";
  // bob has no points field, which damages his entry but leaves the JSON around it well formed, so
  // alice's 900 can still be recovered.
  const std::string damaged = R"({"users":{"alice":{"name":"Alice","points":900}, "bob":{"name":"Bob"}}})";
  write_text(path, damaged);
  auto ledger = bot::load_points(path);
  EXPECT_TRUE(ledger.source_damaged);
  EXPECT_EQ(bot::balance_of(ledger, "alice"), 900);
  EXPECT_EQ(ledger.users.count("bob"), 0u);
  bot::add_points(ledger, "carl", "carl", 10);
  bot::save_points(ledger, path);
  auto kept = kept_aside(path);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), damaged);
  auto saved = bot::load_points(path);
  EXPECT_FALSE(saved.source_damaged);
  EXPECT_EQ(bot::balance_of(saved, "carl"), 10);
  EXPECT_EQ(bot::balance_of(saved, "alice"), 900);
  // An ordinary save keeps nothing aside.
  auto next = bot::load_points(path);
  bot::add_points(next, "carl", "carl", 1);
  bot::save_points(next, path);
  EXPECT_EQ(kept_aside(path).size(), 1u);
  // Text that is no JSON at all has nothing to carry over.
  write_text(path, R"({"users":{"alice":{"name":"Alice","points":9)");
  EXPECT_TRUE(bot::load_points(path).users.empty());
}

}  // namespace
}  // namespace gc::bot_test
