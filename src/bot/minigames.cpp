// Gamble, slots and duels for loyalty points.
#include <array>

#include "bot/bot_session.hpp"
#include "base/ascii_case.hpp"
#include "bot/chat_text.hpp"
#include "bot/points_ledger.hpp"

namespace gc::bot {

namespace {

// Serves as the mixer's step and as the multiplier of the game counter. Being odd, it gives
// distinct counters distinct products modulo 2^64.
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// One reel symbol. Its weight is its bound minus the previous row's: 28, 22, 16, 10, 5 and 2 out
// of 83.
struct SlotRow {
  const char* symbol;
  // Paid on the whole stake, which has already been taken, so 3 means a net gain of twice the
  // stake.
  std::int64_t multiplier;
  std::uint64_t upper;  // cumulative reel bound
};
// Bounds must rise from row to row, and the last must equal the modulus 83 in slots_spin; change
// them together.
constexpr std::array<SlotRow, 6> kSlots = {{{"\U0001F352", 3, 28},
                                            {"\U0001F34B", 4, 50},
                                            {"\U0001F514", 6, 66},
                                            {"\u2B50", 10, 76},
                                            {"\U0001F48E", 18, 81},
                                            {"7\uFE0F\u20E3", 40, 83}}};

// Takes the first row whose bound lies above the reel: 27 gives row 0, 28 gives row 1, 82 gives
// row 5.
std::size_t slot_row(std::uint64_t reel) {
  for (std::size_t i = 0; i < kSlots.size(); ++i)
    if (reel < kSlots[i].upper) return i;
  return kSlots.size() - 1;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  // Overflow rules out a zero operand, so the two signs alone tell which end to saturate to.
  if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  return out;
}

}  // namespace

// Holds no state: the same input gives the same output, so an outcome depends on its seed alone.
std::uint64_t splitmix64_next(std::uint64_t x) {
  std::uint64_t z = x + kGolden;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// On success the stake lies between the minimum and the balance. With minimum 10, maximum 100 and
// balance 60, a request for 500 is cut to 100, then to 60.
Result<std::int64_t> check_bet(const model::Minigames& m, std::int64_t requested, std::int64_t balance) {
  const std::int64_t minimum = m.min_bet > 0 ? m.min_bet : 10;
  if (balance < minimum)
    return fail("you need at least " + std::to_string(minimum) + " to play (you have " + std::to_string(balance) + ")");
  std::int64_t stake = requested;
  // A maximum of 0 or less means no cap. The cap comes before the minimum test, so a maximum below
  // the minimum refuses every bet.
  if (m.max_bet > 0 && requested >= m.max_bet) stake = m.max_bet;
  if (stake < minimum) return fail("minimum bet is " + std::to_string(minimum));
  return std::min(stake, balance);
}

SlotSpin slots_spin(std::uint64_t seed, std::int64_t stake) {
  // One seed feeds all three reels; each changes it differently before mixing, since equal inputs
  // would show three equal symbols.
  const std::uint64_t reels[3] = {splitmix64_next(seed) % 83, splitmix64_next(seed ^ 0xA5A5A5A5A5A5A5A5ull) % 83,
                                  splitmix64_next(((seed << 17) | (seed >> 47)) + 0x12345678ull) % 83};
  SlotSpin spin;
  std::size_t rows[3];
  for (int i = 0; i < 3; ++i) {
    rows[i] = slot_row(reels[i]);
    spin.symbols[i] = kSlots[rows[i]].symbol;
  }
  // Three alike pay the row's multiplier; any two alike pay one and a half stakes rounded down, so
  // 25 pays 37.
  if (rows[0] == rows[1] && rows[1] == rows[2])
    spin.payout = saturating_mul(stake, kSlots[rows[0]].multiplier);
  else if (rows[0] == rows[1] || rows[1] == rows[2] || rows[0] == rows[2])
    spin.payout = saturating_add(stake, stake / 2);
  return spin;
}

std::uint64_t BotSession::next_game_seed() {
  // Raised before use, so successive games mix in different products.
  control_.game_counter += 1;
  // The clock alone would let a viewer time a win; the mix takes the system's random source instead.
  return control_.game_counter * kGolden ^ services_.random->next_u64();
}

// True means the word was dealt with here, even if only by a refusal; false leaves it to the
// caller. Accepting a duel is handled first and skips the cooldown.
bool BotSession::run_minigame(const model::CommandSet& set, const std::string& prefix, const std::string& word,
                              const ChatLine& line) {
  const model::Minigames& m = set.minigames;
  const std::string unit = points_word(set.loyalty);
  const std::string key = viewer_key(line.user);
  auto words = split_ws(text_after_prefix(line.text, prefix));
  if (word == "accept") {
    auto it = control_.duels.find(key);
    if (it == control_.duels.end()) return false;
    // Copied because the erase invalidates the iterator. The challenge is used up even if the duel
    // is then cancelled.
    const DuelChallenge duel = it->second;
    control_.duels.erase(it);
    PointsLedger& ledger = points_.get();
    // A challenge reserves no points, so both balances are checked again now.
    if (balance_of(ledger, duel.challenger_key) < duel.amount || balance_of(ledger, key) < duel.amount) {
      chat_.privmsg("\u2694\uFE0F Duel cancelled \u2014 someone no longer has " + std::to_string(duel.amount) + " " +
                    unit + ".");
    } else {
      const bool acceptor_wins = (splitmix64_next(next_game_seed()) & 1) == 1;
      const std::string& winner = acceptor_wins ? line.user : duel.challenger;
      // The loser pays exactly what the winner receives; changed() follows both entries, so a save
      // it starts holds the whole transfer.
      add_points(ledger, acceptor_wins ? duel.challenger_key : key, acceptor_wins ? duel.challenger : line.user,
                 -duel.amount);
      add_points(ledger, acceptor_wins ? key : duel.challenger_key, winner, duel.amount);
      points_.changed();
      chat_.privmsg("\u2694\uFE0F " + duel.challenger + " vs " + line.user + " for " + std::to_string(duel.amount) +
                    " " + unit + " \u2014 \U0001F3C6 " + winner + " wins the pot!");
    }
    emit(BotEvent::replied("minigame"));
    return true;
  }
  const std::string duel_key = command_key(m.duel_command, "!duel", prefix);
  const std::string gamble_key = command_key(m.gamble_command, "!gamble", prefix);
  const std::string slots_key = command_key(m.slots_command, "!slots", prefix);
  enum class Game { none, duel, gamble, slots } game = Game::none;
  // If two games share a command word, duel goes before gamble and gamble before slots.
  if (word == duel_key) game = Game::duel;
  else if (word == gamble_key) game = Game::gamble;
  else if (word == slots_key) game = Game::slots;
  if (game == Game::none) return false;
  const Instant t = now();
  // One key per viewer for all three games: a gamble also holds back that viewer's next spin or
  // challenge.
  const std::string cooldown_key = "__mini:" + key;
  auto done = [&] {
    emit(BotEvent::replied("minigame"));
    return true;
  };
  // A refused game gets no chat reply but still counts as handled. A configured cooldown of 0
  // means 20 seconds.
  if (cooldowns_.refused(cooldown_key, m.cooldown == 0 ? 20 : m.cooldown, t)) return done();
  if (game == Game::duel) {
    std::string target(words.size() > 1 ? words[1] : std::string_view());
    // Strips every leading @; a target made only of them becomes empty and gets the usage line.
    target.erase(0, target.find_first_not_of('@') == std::string::npos ? target.size() : target.find_first_not_of('@'));
    if (target.empty() || words.size() < 3) {
      chat_.privmsg("Usage: " + prefix + duel_key + " @user <amount>");
      return done();
    }
    if (equals_ignore_ascii_case(target, line.user)) {
      chat_.privmsg(line.user + ", you can't duel yourself!");
      return done();
    }
    const std::int64_t balance = balance_of(points_.get(), key);
    auto stake = check_bet(m, parse_amount(words[2], balance), balance);
    if (!stake) {
      chat_.privmsg(line.user + ", " + stake.error().message + ".");
      return done();
    }
    // Recorded only once the stake is accepted, so a typing mistake or a refused bet costs no
    // waiting time.
    cooldowns_.record(cooldown_key, t);
    // Filed under the target, who looks it up by their own key on accepting; a newer challenge to
    // the same target replaces the older.
    control_.duels[viewer_key(target)] = DuelChallenge{line.user, key, *stake, t};
    chat_.privmsg("\u2694\uFE0F " + line.user + " challenges " + target + " to a duel for " + std::to_string(*stake) +
                  " " + unit + "! " + target + ", type " + prefix + "accept within 60s.");
    return done();
  }
  const std::string& game_key = game == Game::gamble ? gamble_key : slots_key;
  if (words.size() < 2) {
    chat_.privmsg("Usage: " + prefix + game_key + " <amount|all>");
    return done();
  }
  PointsLedger& ledger = points_.get();
  auto stake = check_bet(m, parse_amount(words[1], balance_of(ledger, key)), balance_of(ledger, key));
  if (!stake) {
    chat_.privmsg(line.user + ", " + stake.error().message + ".");
    return done();
  }
  cooldowns_.record(cooldown_key, t);
  // The stake leaves the balance first, so any payout below has to include it.
  add_points(ledger, key, line.user, -*stake);
  if (game == Game::gamble) {
    const std::uint32_t chance = m.win_chance >= 1 && m.win_chance <= 100 ? m.win_chance : 47;
    // The roll is 0 to 99: a chance of 47 wins on 0 to 46, and 100 wins every time.
    const bool won = splitmix64_next(next_game_seed()) % 100 < chance;
    // From a balance of 200, a winning 50 goes to 150 and then 250, the net +50 announced in chat.
    if (won) add_points(ledger, key, line.user, saturating_mul(*stake, 2));
    points_.changed();
    const std::string balance = std::to_string(balance_of(ledger, key));
    chat_.privmsg(won ? "\U0001F3B2 " + line.user + " gambled " + std::to_string(*stake) + " and WON! +" +
                            std::to_string(*stake) + " " + unit + " (balance " + balance + ")"
                      : "\U0001F3B2 " + line.user + " gambled " + std::to_string(*stake) +
                            " and lost it all. (balance " + balance + ")");
    return done();
  }
  const SlotSpin spin = slots_spin(next_game_seed(), *stake);
  // A pair on a stake of 25 credits 37, shown as net +12.
  if (spin.payout >= 1) add_points(ledger, key, line.user, spin.payout);
  points_.changed();
  const std::string reels = std::string(spin.symbols[0]) + " " + spin.symbols[1] + " " + spin.symbols[2];
  const std::string balance = std::to_string(balance_of(ledger, key));
  if (spin.payout != 0)
    chat_.privmsg("\U0001F3B0 [ " + reels + " ] " + line.user + " won " + std::to_string(spin.payout) + " " + unit +
                  " (net +" + std::to_string(saturating_add(spin.payout, -*stake)) + ")! (balance " + balance + ")");
  else
    chat_.privmsg("\U0001F3B0 [ " + reels + " ] " + line.user + " bet " + std::to_string(*stake) +
                  " \u2014 no match, better luck next spin! (balance " + balance + ")");
  return done();
}

}  // namespace gc::bot
