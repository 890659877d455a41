// The points command (balances and the leaderboard) and the points store.
#include "bot/bot_session.hpp"

#include "base/ascii_case.hpp"
#include "base/files.hpp"
#include "base/white_space.hpp"
#include "bot/chat_text.hpp"
#include "bot/counter_action.hpp"
#include "bot/points_ledger.hpp"
#include "model/settings_file.hpp"

namespace gc::bot {

// The streamer's own name for the currency, or "points" when the setting is blank.
std::string points_word(const model::Loyalty& loyalty) {
  std::string_view name = unicode::trim(loyalty.name);
  return name.empty() ? std::string("points") : std::string(name);
}

std::string points_reply(const PointsLedger& ledger, const model::Loyalty& loyalty, const ChatLine& line,
                         std::string_view after_prefix) {
  const std::string unit = points_word(loyalty);
  const auto words = split_ws(after_prefix);
  // The first word is the command itself, so fewer than two words means viewers are asking for
  // their own balance.
  if (words.size() < 2)
    return line.user + ", you have " + std::to_string(balance_of(ledger, viewer_key(line.user))) + " " + unit +
           ". \U0001F4B0";
  std::string_view arg = words[1];
  // Only the bare word selects the leaderboard. A viewer called "top" can still be looked up as
  // "@top", because the '@' is stripped further down.
  if (equals_ignore_ascii_case(arg, "top")) {
    auto top = top_standings(ledger, 3);
    if (top.empty()) return "No " + unit + " earned yet \u2014 stick around to start banking some!";
    std::string list;
    for (std::size_t i = 0; i < top.size(); ++i) {
      if (i) list += " \u00B7 ";
      list += std::to_string(i + 1) + ". " + top[i].first + " (" + std::to_string(top[i].second) + ")";
    }
    return "\U0001F3C6 Top " + unit + ": " + list;
  }
  // Leading '@' signs are dropped, so "@Ann" and "Ann" find the same entry. A name without an
  // entry is reported with 0.
  std::size_t ats = 0;
  while (ats < arg.size() && arg[ats] == '@') ++ats;
  const std::string name(arg.substr(ats));
  return name + " has " + std::to_string(balance_of(ledger, viewer_key(name))) + " " + unit + ".";
}

// Only reads the ledger, so unlike the store and the bets it doesn't call points_.changed().
bool BotSession::run_points(const model::CommandSet& set, const ChatLine& line, std::string_view after_prefix) {
  chat_.privmsg(points_reply(points_.get(), set.loyalty, line, after_prefix));
  emit(BotEvent::replied("points"));
  return true;
}

namespace {

// Builds the frame for one entry of the sounds file. A missing or non-text field becomes an empty
// string, and a volume that is missing, not whole or beyond the signed 64-bit range becomes 80.
json::Value sound_frame(const json::Value& sound, const std::string& by) {
  auto text_of = [&](const char* key) {
    auto it = sound.find(key);
    return it != sound.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  json::Value frame = json::Value::object();
  frame["t"] = "sound";
  frame["by"] = by;
  frame["file"] = text_of("file");
  frame["name"] = text_of("name");
  auto volume = sound.find("volume");
  if (volume != sound.end() && volume->is_number_integer() &&
      !(volume->is_number_unsigned() && volume->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
    frame["volume"] = volume->get<std::int64_t>();
  else
    frame["volume"] = 80;
  return frame;
}

}  // namespace

// Runs one purchase in a fixed order: cooldown, balance, charge, action, confirmation. Both
// refusals come before the charge, so a refused viewer pays nothing.
void BotSession::redeem_store_item(const model::StoreItem& stored, const model::Loyalty& loyalty,
                                   const std::string& prefix, const ChatLine& line) {
  const model::StoreItem item = stored;
  const std::string unit = points_word(loyalty);
  const Instant t = now();
  const std::string item_key = command_key(item.command, "", prefix);
  // The prefix keeps a store item's cooldown apart from an entry recorded under the bare command
  // key.
  const std::string cooldown_key = "__store:" + item_key;
  // A cooldown of 0 means 5 seconds here, not none. The refusal is silent, and privileged chatters
  // skip the test.
  if (!line.privileged && cooldowns_.refused(cooldown_key, item.cooldown == 0 ? 5 : item.cooldown, t)) return;
  PointsLedger& ledger = points_.get();
  const std::string key = viewer_key(line.user);
  const std::int64_t balance = balance_of(ledger, key);
  // A negative cost counts as free; otherwise the charge below would add points to the buyer.
  const std::int64_t price = item.cost > 0 ? item.cost : 0;
  std::string label(unicode::trim(item.name));
  if (label.empty()) label = std::string(unicode::trim(item.command));
  if (balance < price) {
    chat_.privmsg(line.user + ", " + label + " costs " + std::to_string(price) + " " + unit +
                  " \u2014 you only have " + std::to_string(balance) + ". Keep watching to earn more!");
    return;
  }
  // Recorded only once the viewer can pay, so an attempt without enough points doesn't hold the
  // item back for others. A privileged purchase skips the test above but still starts the
  // cooldown.
  cooldowns_.record(cooldown_key, t);
  // A free item leaves the ledger alone, so it creates no entry and asks for no save.
  if (price >= 1) {
    add_points(ledger, key, line.user, -price);
    points_.changed();
  }
  const std::string args = command_args(line.text, prefix);
  // Three forms of action are handled below. Text that matches none of them has no further effect,
  // and the purchase ends with the chat confirmation alone.
  const std::string_view action = unicode::trim(item.action);
  if (action.starts_with("sound:")) {
    const std::string id(unicode::trim(action.substr(6)));
    if (auto text = read_file(sounds_json_path(identity_.files.data_root))) {
      if (auto sounds = json::json_from_text(*text); sounds && sounds->is_array()) {
        for (const auto& s : *sounds) {
          // An element that isn't an object has no members to search, so the object test must come
          // before sid is compared or read. The first entry with the wanted id is played and the
          // search ends there.
          auto sid = s.is_object() ? s.find("id") : s.end();
          if (s.is_object() && sid != s.end() && sid->is_string() && sid->get<std::string>() == id) {
            post(sound_frame(s, line.user));
            break;
          }
        }
      }
    }
  } else if (equals_ignore_ascii_case(action, "highlight")) {
    json::Value frame = json::Value::object();
    frame["t"] = "highlight";
    frame["accent"] = nullptr;
    frame["clear"] = false;
    frame["platform"] = "twitch";
    frame["seconds"] = 12;
    // The viewer's own words are shown when there are some; a blank request falls back to a stock
    // sentence.
    frame["text"] = unicode::trim(args).empty() ? line.user + " redeemed a highlight!" : args;
    frame["user"] = line.user;
    post(frame);
  } else if (action.starts_with("counter:")) {
    if (auto counter = parse_counter_action(action); counter.kind != CounterAction::Kind::none)
      apply_counter_action(identity_.files.data_root, *services_.frames, counter);
  }
  // The balance is looked up again because the one read earlier predates the charge: 500 points
  // and a price of 120 show 380 left.
  chat_.privmsg("\u2705 " + line.user + " redeemed " + label + " for " + std::to_string(price) + " " + unit + "! (" +
                std::to_string(balance_of(ledger, key)) + " left)");
  emit(BotEvent::replied("store:" + item_key));
}

}  // namespace gc::bot
