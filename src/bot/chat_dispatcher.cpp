// The chat command dispatcher: which feature takes a message, in a fixed order, and the streamer's custom commands
// as the fallback.
#include <array>

#include "bot/bot_session.hpp"
#include "base/ascii_case.hpp"
#include "base/white_space.hpp"
#include "bot/chat_text.hpp"
#include "bot/command_match.hpp"
#include "bot/counter_action.hpp"

namespace gc::bot {

namespace {

constexpr std::array<std::string_view, 12> kSettingsWords = {"sens", "sense", "sensitivity", "gear", "keys",
                                                             "keybinds", "binds", "setup", "specs", "mouse",
                                                             "config", "settings"};

// The whole word must match, in any letter case: "Gear" counts, "gears" does not.
bool is_settings_word(std::string_view word) {
  const std::string lower = ascii_lower(word);
  for (auto w : kSettingsWords)
    if (lower == w) return true;
  return false;
}

}  // namespace

// The first feature to take the message ends the walk, so the order of the steps decides who wins
// when two share a word. Drops come first and are offered lines without a command word as well.
void BotSession::chat_pipeline(const ChatLine& line) {
  const model::CommandSet& set = commands_.current();
  const std::string prefix = effective_prefix(set.prefix);
  const auto word = command_word(line.text, prefix);
  if (claim_drop(set, line)) return;
  if (word && set.enabled && set.loyalty.enabled && set.predictions.enabled) {
    const std::string bet_key = command_key(set.predictions.bet_command, "!bet", prefix);
    // When the bet is not taken, the message carries on, so the same word can still reach a later
    // feature or a custom command.
    if (*word == bet_key && place_bet(set, prefix, bet_key, line)) return;
  }
  if (word && set.enabled && set.loyalty.enabled && set.minigames.enabled && run_minigame(set, prefix, *word, line))
    return;
  // From here on everything depends on the main switch; the bet and minigame steps above test it
  // themselves.
  if (!set.enabled) return;
  if (word) {
    const std::string_view after = text_after_prefix(line.text, prefix);
    if (set.clips.enabled && *word == command_key(set.clips.command, "!clip", prefix)) {
      run_clip(set.clips, line);
      return;
    }
    if (set.quotes && *word == "quote" && run_quote(line, after)) return;
    if (set.song_requests.enabled && run_song_request(set, prefix, *word, line)) return;
    if (set.loyalty.enabled && *word == command_key(set.loyalty.claim_command, "!points", prefix) &&
        run_points(set, line, after))
      return;
    if (set.loyalty.enabled && set.store_enabled) {
      // The store is matched against the full text, not the parsed word, and comes after the
      // built-in words, which therefore win over an item of the same name.
      if (const model::StoreItem* item = find_store_item(set, line.text)) {
        redeem_store_item(*item, set.loyalty, prefix, line);
        return;
      }
    }
  }
  run_custom_command(set, prefix, line);
}

bool BotSession::run_custom_command(const model::CommandSet& set, const std::string& prefix, const ChatLine& line) {
  if (!set.enabled) return false;
  const auto word = command_word(line.text, prefix);
  // A bare prefix with no word behind it is not a command.
  if (!word || word->empty()) return false;
  const model::Command* found = commands_.find_command(*word);
  if (!found) return false;
  const model::Command& command = *found;
  // Returning true marks the message as taken although nothing is answered; the cooldown refusal
  // below does the same.
  if (command.mod_only && !line.privileged) return true;
  const Instant t = now();
  // A cooldown of 0 means the default of 5, not "none". The key is the trigger, so a command's
  // aliases share one cooldown.
  if (!line.privileged && cooldowns_.refused(command.trigger, command.cooldown == 0 ? 5 : command.cooldown, t))
    return true;
  // Privileged users skip the check but are recorded too, so a moderator's use also holds back the
  // viewers after it.
  cooldowns_.record(command.trigger, t);
  const std::string args = command_args(line.text, prefix);
  if (auto action = parse_counter_action(command.action); action.kind != CounterAction::Kind::none)
    apply_counter_action(identity_.files.data_root, *services_.frames, action);
  // A blank response sends no chat line, which allows commands that only count or show a panel.
  if (!unicode::trim(command.response).empty()) chat_.privmsg(render_response(command, line.user, identity_.login, args));
  if (command.panel) {
    json::Value frame = json::Value::object();
    frame["t"] = "panel";
    frame["title"] = command.panel->title;
    frame["accent"] = command.panel->accent;
    frame["lines"] = command.panel->lines;
    frame["seconds"] = command.panel->seconds == 0 ? 8u : command.panel->seconds;
    post(frame);
  }
  // The search stops at the first match among trigger and aliases, so at most one settings frame
  // is posted per use.
  bool settings = is_settings_word(command.trigger);
  for (std::size_t i = 0; !settings && i < command.aliases.size(); ++i) settings = is_settings_word(command.aliases[i]);
  if (settings) post(json::Value{{"t", "settings-pop"}});
  emit(BotEvent::replied(command.trigger));
  return true;
}

}  // namespace gc::bot
