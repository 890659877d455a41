// Timers, the first-message greeting and the loyalty payout.
#include "bot/bot_session.hpp"
#include "base/white_space.hpp"
#include "bot/chat_text.hpp"
#include "bot/points_ledger.hpp"

namespace gc::bot {

void BotSession::run_timers(const model::CommandSet& set) {
  if (!set.enabled) return;
  const Instant t = now();
  for (const auto& timer : set.timers) {
    if (!timer.enabled || unicode::trim(timer.message).empty()) continue;
    // Clocks are keyed by message text, so an edited message starts a new one. The first sight of
    // a message only starts its clock; it is sent a full interval later at the earliest.
    auto [it, fresh] = timer_clocks_.try_emplace(timer.message, t);
    if (fresh) continue;
    const auto interval = seconds(timer.minutes == 0 ? 600 : static_cast<std::int64_t>(timer.minutes) * 60);
    if (t - it->second >= interval) {
      it->second = t;
      chat_.privmsg(timer.message);
    }
  }
}

void BotSession::note_seen(const model::CommandSet& set, const ChatLine& line) {
  // A viewer who writes many lines keeps one entry, with the name as last shown, and so is paid
  // once per interval.
  if (set.loyalty.enabled) seen_[viewer_key(line.user)] = line.user;
}

void BotSession::run_payout(const model::CommandSet& set) {
  const Instant t = now();
  if (!(set.enabled && set.loyalty.enabled)) {
    // While loyalty is off the clock follows the present, so switching it on starts a full
    // interval and pays nothing for earlier chat.
    last_payout_ = t;
    seen_.clear();
    return;
  }
  const auto interval =
      seconds(set.loyalty.interval_min == 0 ? 300 : static_cast<std::int64_t>(set.loyalty.interval_min) * 60);
  if (t - last_payout_ < interval) return;
  // The clock moves even when nobody was seen; otherwise the first viewer after a quiet spell
  // would be paid at once.
  last_payout_ = t;
  if (seen_.empty()) return;
  PointsLedger& ledger = points_.get();
  const std::int64_t amount = set.loyalty.per_interval < 1 ? 10 : set.loyalty.per_interval;
  for (const auto& [key, shown] : seen_) add_points(ledger, key, shown, amount);
  points_.changed();
  seen_.clear();
}

void BotSession::greet(const model::CommandSet& set, const ChatLine& line) {
  if (!(set.enabled && set.greet.enabled && line.first_message)) return;
  // insert reports false for a key already present, which limits the greeting to one per
  // remembered viewer.
  if (!greeted_.insert(viewer_key(line.user)).second) return;
  std::string text = unicode::trim(set.greet.message).empty() ? std::string("\U0001F44B Welcome in, {user}!")
                                                        : set.greet.message;
  chat_.privmsg(replace_all(std::move(text), "{user}", line.user));
}

}  // namespace gc::bot
