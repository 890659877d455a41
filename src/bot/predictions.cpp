// Predictions: the command file from the dashboard, the pots, the payout and the dashboard's two commands.
#include <algorithm>
#include <charconv>

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "base/settings_shape.hpp"
#include "base/settings_store.hpp"
#include "base/white_space.hpp"
#include "bot/bot_file_io.hpp"
#include "bot/bot_session.hpp"
#include "bot/chat_text.hpp"
#include "bot/control_state.hpp"
#include "bot/points_ledger.hpp"
#include "model/settings_file.hpp"

namespace gc::bot {

// Shares the whole stake total among the bets on the winning outcome, in proportion to their
// stakes. With 100 and 300 on the winner and 200 elsewhere, the total is 600 and the pot 400, so
// they get 150 and 450, their own stakes included. Nothing is credited here; the caller applies
// the payouts.
Settlement resolve_prediction(const std::vector<Bet>& bets, std::uint64_t winner) {
  std::int64_t total = 0, pot = 0;
  for (const auto& b : bets) {
    total = saturating_add(total, b.stake);
    if (b.outcome == winner) pot = saturating_add(pot, b.stake);
  }
  Settlement s;
  // Without stakes there is nothing to pay or refund, and this test also keeps the refund flag
  // false in that case.
  if (total == 0) return s;
  // Nobody picked the winner, so each bet gets its stake back. This also keeps the division below
  // from dividing by zero.
  if (pot == 0) {
    for (const auto& b : bets) s.payouts.push_back({b.user_key, b.name, b.stake});
    s.refunded = true;
    return s;
  }
  for (const auto& b : bets) {
    if (b.outcome != winner) continue;
    // The product can exceed 64 bits, so it is formed in 128. The division rounds down and the
    // remainder is not handed out: stakes of 1 and 2 on the winner against 1 elsewhere pay 1 and 2
    // of the 4.
    const __int128 share = static_cast<__int128>(b.stake) * total / pot;
    s.payouts.push_back({b.user_key, b.name, static_cast<std::int64_t>(static_cast<unsigned __int128>(share))});
  }
  return s;
}

namespace {

// Makes one pot per outcome, in outcome order and including those without bets, so a pot's index
// is also its outcome's index. The sum over the pots is returned through total.
json::Value pots_and_total(const LivePrediction& p, std::int64_t& total) {
  json::Value pots = json::Value::array();
  total = 0;
  for (std::size_t i = 0; i < p.outcomes.size(); ++i) {
    std::int64_t sum = 0, count = 0;
    for (const auto& b : p.bets)
      if (b.outcome == i) {
        sum += b.stake;
        ++count;
      }
    total += sum;
    pots.push_back(json::Value{{"bettors", count}, {"label", p.outcomes[i]}, {"total", sum}});
  }
  return pots;
}

}  // namespace

json::Value prediction_state_json(const LivePrediction& p, std::optional<std::uint64_t> winner) {
  std::int64_t total = 0;
  json::Value out = json::Value::object();
  // This call fills total, so it has to come before the member "total" is written.
  out["pots"] = pots_and_total(p, total);
  out["locked"] = p.locked;
  out["open"] = p.open;
  out["outcomes"] = p.outcomes;
  out["question"] = p.question;
  out["total"] = total;
  out["winner"] = winner ? json::Value(*winner) : json::Value(nullptr);
  return out;
}

// The overlay message is the saved state with "open" taken out and the action and message type
// added, so a change to prediction_state_json changes both.
json::Value prediction_frame(const LivePrediction& p, const std::string& action, std::optional<std::uint64_t> winner) {
  json::Value out = prediction_state_json(p, winner);
  out.erase("open");
  out["action"] = action;
  out["t"] = "prediction";
  return out;
}

// The dashboard's side: it checks the request and writes it to the command file, changing neither
// bets nor balances itself. run_prediction_command does the work from JSON of this form.
Result<void> prediction_control(const std::filesystem::path& data_root, bool bot_running, const std::string& action_in,
                                const std::optional<std::string>& question,
                                const std::optional<std::vector<std::string>>& outcomes,
                                std::optional<std::uint64_t> outcome, std::int64_t unix_ns) {
  if (!bot_running) return fail("Start the chat bot first (Chat tab) \u2014 it runs the prediction.");
  // The trimmed, lower-case form is also the one written, and run_prediction_command compares it
  // exactly.
  const std::string action = unicode::to_lower_full(unicode::trim(action_in));
  if (action == "resolve" && !outcome) return fail("pick the winning outcome before resolving");
  if (action == "open") {
    std::size_t filled = 0;
    if (outcomes)
      for (const auto& o : *outcomes)
        if (!unicode::trim(o).empty()) ++filled;
    // Blank entries don't count toward the two, though the list is written just as it was given.
    if (filled < 2) return fail("a prediction needs at least 2 outcomes");
  }
  json::Value cmd = json::Value::object();
  cmd["action"] = action;
  // The time makes a repeated command differ from the one before it, even if the action and its
  // data are the same. A time before the epoch is written as 0.
  cmd["nonce"] = std::to_string(unix_ns < 0 ? 0 : unix_ns);
  cmd["outcome"] = outcome ? json::Value(*outcome) : json::Value(nullptr);
  cmd["outcomes"] = outcomes ? json::Value(*outcomes) : json::Value::array();
  cmd["question"] = question.value_or("");
  auto written = write_bot_file(prediction_cmd_json_path(data_root), json::write_json_pretty(cmd), decodes_as_json);
  if (!written) return fail("write prediction-cmd.json: " + written.error().message);
  return {};
}

namespace {

// prediction.json as prediction_state_json writes it; the card reads each member, each pot and the winner.
bool decodes_as_prediction_state(std::string_view text) {
  auto doc = json::json_from_text(text);
  if (!doc || !matches_shape(*doc, {{"locked", JsonKind::boolean},
                                    {"open", JsonKind::boolean},
                                    {"outcomes", JsonKind::text_list},
                                    {"pots", JsonKind::list},
                                    {"question", JsonKind::text},
                                    {"total", JsonKind::whole}}))
    return false;
  // The winner is an outcome index, so it must be a non-negative whole number; null or no member
  // at all means not decided.
  if (auto winner = doc->find("winner"); winner != doc->end() && !winner->is_null() && !winner->is_number_unsigned())
    return false;
  // The shape test above has already established that pots is a list, so each element can be
  // checked as a pot here.
  if (auto pots = doc->find("pots"); pots != doc->end())
    for (const json::Value& pot : *pots)
      if (!matches_shape(pot, {{"bettors", JsonKind::whole, true},
                               {"label", JsonKind::text, true},
                               {"total", JsonKind::whole, true}}))
        return false;
  return true;
}

}  // namespace

// The idle state built here, closed and with nothing in it, is handed to read_settings_value
// together with the check for a saved prediction.
json::Value get_prediction(const std::filesystem::path& data_root) {
  json::Value out = json::Value::object();
  out["open"] = false;
  out["outcomes"] = json::Value::array();
  out["pots"] = json::Value::array();
  out["total"] = 0;
  return read_settings_value(prediction_json_path(data_root), decodes_as_prediction_state, std::move(out));
}

// The result of the write is dropped on purpose, so a failed write doesn't stop a bet or a
// command; the live prediction in control_ is what the bot works from.
void BotSession::save_prediction(std::optional<std::uint64_t> winner) {
  (void)write_bot_file(control_.state_file, json::write_json_pretty(prediction_state_json(control_.prediction, winner)),
                       decodes_as_prediction_state);
}

// Applies one dashboard command to the live prediction. Each accepted action changes the state
// first, then saves it and posts a frame, so both show the new state. Malformed commands and
// unknown actions are ignored, and so are a lock or resolve with nothing open.
void BotSession::run_prediction_command(const model::CommandSet& set, const json::Value& cmd) {
  auto action_it = cmd.is_object() ? cmd.find("action") : cmd.end();
  if (!cmd.is_object() || action_it == cmd.end() || !action_it->is_string()) return;
  const std::string action = action_it->get<std::string>();
  LivePrediction& p = control_.prediction;
  if (action == "clear") {
    // The streamer called the prediction off: stakes already taken stay taken.
    p = LivePrediction{};
    save_prediction(std::nullopt);
    post(prediction_frame(p, "clear", std::nullopt));
    emit(BotEvent::replied("prediction:clear"));
  } else if (action == "open") {
    std::vector<std::string> outcomes;
    if (auto o = cmd.find("outcomes"); o != cmd.end() && o->is_array())
      for (const auto& e : *o)
        if (e.is_string()) outcomes.push_back(e.get<std::string>());
    // Returns before p is assigned, so a refused question leaves a running prediction and its bets
    // as they were.
    if (outcomes.size() < 2) {
      emit(BotEvent::error("prediction needs at least 2 outcomes"));
      return;
    }
    // A new question replaces a running one, and its bets go with it.
    auto q = cmd.find("question");
    p = LivePrediction{q != cmd.end() && q->is_string() ? q->get<std::string>() : std::string(), outcomes, {}, true,
                       false};
    save_prediction(std::nullopt);
    post(prediction_frame(p, "open", std::nullopt));
    std::string list;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (i) list += " \u00B7 ";
      // Viewers see outcomes numbered from 1, while bets store them from 0; place_bet subtracts
      // the 1.
      list += "!bet " + std::to_string(i + 1) + " = " + outcomes[i];
    }
    chat_.privmsg("\U0001F52E PREDICTION: " + p.question + " \u2014 " + list);
    emit(BotEvent::replied("prediction:open"));
  } else if (action == "lock") {
    if (!p.open) return;
    // The prediction stays open while locked: place_bet refuses new bets because of locked, and
    // resolve still works because of open.
    p.locked = true;
    save_prediction(std::nullopt);
    post(prediction_frame(p, "lock", std::nullopt));
    chat_.privmsg("\U0001F512 Prediction betting is now CLOSED. Good luck!");
    emit(BotEvent::replied("prediction:lock"));
  } else if (action == "resolve") {
    if (!p.open) return;
    auto w = cmd.find("outcome");
    // The index counts from 0 and must lie below the number of outcomes, since it is used to index
    // p.outcomes further down. A bad one leaves the prediction running.
    if (w == cmd.end() || !w->is_number_unsigned() || w->get<std::uint64_t>() >= p.outcomes.size()) return;
    const std::uint64_t winner = w->get<std::uint64_t>();
    const Settlement settlement = resolve_prediction(p.bets, winner);
    PointsLedger& ledger = points_.get();
    // Stakes left the balances when the bets were placed, so winnings and refunds are both plain
    // additions. One changed() after the loop covers them all.
    for (const auto& pay : settlement.payouts) add_points(ledger, pay.user_key, pay.name, pay.amount);
    points_.changed();
    save_prediction(winner);
    post(prediction_frame(p, "resolve", winner));
    const std::string& outcome = p.outcomes[winner];
    if (settlement.refunded) {
      chat_.privmsg("\U0001F52E \"" + outcome + "\" won \u2014 but nobody bet on it, so all stakes were refunded.");
    } else {
      // Sorted as a copy, biggest payout first, with equal amounts kept in betting order. Chat
      // names at most five winners, but the paid sum covers every payout.
      auto sorted = settlement.payouts;
      std::stable_sort(sorted.begin(), sorted.end(), [](const Payout& a, const Payout& b) { return a.amount > b.amount; });
      std::int64_t paid = 0;
      for (const auto& pay : settlement.payouts) paid = saturating_add(paid, pay.amount);
      std::string winners;
      for (std::size_t i = 0; i < sorted.size() && i < 5; ++i) {
        if (i) winners += ", ";
        winners += sorted[i].name + " (+" + std::to_string(sorted[i].amount) + ")";
      }
      chat_.privmsg("\U0001F3C6 \"" + outcome + "\" wins! " + std::to_string(paid) + " points paid out \u2192 " +
                    winners);
    }
    // The reset comes last because outcome refers into p.outcomes and the save and the frame need
    // the bets. It is not saved, so the file goes on showing the final pots and the winner.
    p = LivePrediction{};
    emit(BotEvent::replied("prediction:resolve"));
  }
  (void)set;
}

// Takes a bet in the form outcome number, then amount. Each refusal replies and returns before the
// ledger or the bets change, so the steps after the last check can run without undoing anything.
bool BotSession::place_bet(const model::CommandSet& set, const std::string& prefix, const std::string& bet_key,
                           const ChatLine& line) {
  const std::string unit = points_word(set.loyalty);
  const std::string& user = line.user;
  const std::string key = viewer_key(user);
  auto words = split_ws(text_after_prefix(line.text, prefix));
  LivePrediction& p = control_.prediction;
  auto reply = [&](const std::string& text) {
    chat_.privmsg(text);
    emit(BotEvent::replied("bet"));
    return true;
  };
  if (!p.open) return reply(user + ", there's no open prediction right now.");
  if (p.locked) return reply(user + ", betting is locked for this prediction.");
  std::uint64_t n = 0;
  bool ok = false;
  if (words.size() >= 2) {
    std::string_view w = words[1];
    while (w.starts_with('#')) w.remove_prefix(1);
    if (w.starts_with('+')) w.remove_prefix(1);
    // Only digits may be left after the marks, so "#2" and "+2" both mean 2 while "-1" and "2x"
    // are refused. A number too large for 64 bits makes from_chars report an error and is refused
    // too.
    ok = !w.empty() && w.find_first_not_of("0123456789") == std::string_view::npos &&
         std::from_chars(w.data(), w.data() + w.size(), n).ec == std::errc();
  }
  if (!ok || n == 0 || n > p.outcomes.size())
    return reply(user + ", pick an outcome 1\u2013" + std::to_string(p.outcomes.size()) + ": " + prefix + bet_key +
                 " <#> <amount>");
  if (words.size() < 3) return reply(user + ", how much? " + prefix + bet_key + " " + std::to_string(n) + " <amount>");
  // A viewer has at most one bet, found by the ledger key. Betting again on the same outcome
  // raises it; another outcome is refused.
  auto existing = std::find_if(p.bets.begin(), p.bets.end(), [&](const Bet& b) { return b.user_key == key; });
  if (existing != p.bets.end() && existing->outcome != n - 1)
    return reply(user + ", you already bet on \"" + p.outcomes[existing->outcome] + "\" \u2014 you can't switch.");
  PointsLedger& ledger = points_.get();
  const std::int64_t balance = balance_of(ledger, key);
  const std::int64_t amount = parse_amount(words[2], balance);
  // This also stops negative amounts, which would otherwise turn the deduction below into a
  // credit.
  if (amount < 1) return reply(user + ", bet at least 1 " + unit + ".");
  if (amount > balance) return reply(user + ", you only have " + std::to_string(balance) + " " + unit + ".");
  // The stake is taken when the bet is made, so the same points can't be spent or bet a second
  // time before the result.
  add_points(ledger, key, user, -amount);
  points_.changed();
  std::int64_t total;
  if (existing != p.bets.end()) {
    // A first bet of 100 and a later one of 50 become a single stake of 150, and the reply gives
    // both the 50 and the total.
    existing->stake = saturating_add(existing->stake, amount);
    existing->name = user;
    total = existing->stake;
  } else {
    p.bets.push_back(Bet{key, user, n - 1, amount});
    total = amount;
  }
  save_prediction(std::nullopt);
  post(prediction_frame(p, "update", std::nullopt));
  return reply("\u2705 " + user + " bet " + std::to_string(amount) + " " + unit + " on \"" + p.outcomes[n - 1] +
               "\" (total " + std::to_string(total) + ").");
}

}  // namespace gc::bot
