// The once-per-turn control duty: duel expiry, point drops, the prediction command file and the raid shoutout.
#include "bot/bot_file_io.hpp"

#include "base/files.hpp"
#include "base/white_space.hpp"
#include "bot/bot_session.hpp"
#include "bot/chat_text.hpp"
#include "bot/control_state.hpp"
#include "bot/points_ledger.hpp"
#include "model/settings_file.hpp"

namespace gc::bot {

namespace {

// Part seconds are dropped, so 59.9 s counts as 59 and a limit of 60 is met after a full 60
// seconds.
std::int64_t whole_seconds(Instant from, Instant to) {
  return std::chrono::duration_cast<seconds>(to - from).count();
}

}  // namespace

std::string render_shoutout(const model::Shoutout& s, std::string_view name, std::string_view url,
                            std::int64_t viewers) {
  std::string text = unicode::trim(s.message).empty()
                         ? std::string("\U0001F4E3 Everyone go show {name} some love \u2014 they just raided with "
                                       "{viewers}! \u2764 {url}")
                         : s.message;
  text = replace_all(std::move(text), "{name}", name);
  text = replace_all(std::move(text), "{url}", url);
  text = replace_all(std::move(text), "{viewers}", std::to_string(viewers));
  // The cut comes after filling in, so a long name or link counts towards the 450 characters; the
  // tail, where the default text has its link, is lost first.
  return cut_chars(text, 450);
}

// Gives the file's JSON once per observed change of its write time, or nothing. A version is
// marked as taken before the gate and the parse, so one that arrives while the gate is closed, or
// that does not parse, is not tried again until the file's time changes.
std::optional<json::Value> BotSession::watch(FileWatch& w, const std::function<bool()>& gate) {
  const Instant t = now();
  if (t - w.last_check < seconds(1)) return std::nullopt;
  // Set before the file is looked at, so a missing file is also checked no more than once a
  // second.
  w.last_check = t;
  auto time = file_write_time(w.path);
  if (!time) return std::nullopt;
  if (w.taken_time && *w.taken_time == *time) return std::nullopt;
  // Read again just before the content, so a write after this point carries a time that can differ
  // and be picked up by a later check.
  w.taken_time = file_write_time(w.path);
  if (gate && !gate()) return std::nullopt;
  auto text = read_file(w.path);
  if (!text) return std::nullopt;
  auto value = json::json_from_text(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Duels expire first, then the drop advances, then the control files are looked at. The prediction
// file has no gate, so its commands are passed on even when the set is disabled; a raid written
// while shoutouts are off is used up without a message.
void BotSession::handle_control(const model::CommandSet& set) {
  const Instant t = now();
  std::erase_if(control_.duels, [&](const auto& d) { return whole_seconds(d.second.created, t) >= 60; });
  run_drop_step(set);
  if (auto cmd = watch(control_.command_file, nullptr)) run_prediction_command(set, *cmd);
  auto raid = watch(control_.shoutout_file, [&] { return set.enabled && set.shoutout.enabled; });
  if (raid) run_shoutout(set, *raid);
}

void BotSession::run_shoutout(const model::CommandSet& set, const json::Value& raid) {
  if (!raid.is_object()) return;
  std::int64_t viewers = 0;
  // A missing, non-integer or too large count leaves 0 viewers; the unsigned check keeps a value
  // above INT64_MAX from turning negative. With a minimum of 0 such a raid still gets its
  // shoutout.
  if (auto v = raid.find("viewers"); v != raid.end() && v->is_number_integer() &&
                                     !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX))
    viewers = v->get<std::int64_t>();
  if (viewers < static_cast<std::int64_t>(set.shoutout.min_viewers)) return;
  auto text_member = [&](const char* key) {
    auto it = raid.find(key);
    return it != raid.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string name = text_member("name");
  if (name.empty()) return;
  std::string url = text_member("url");
  // An explicit url wins; the login is used to build one when it is empty. With neither, {url} is
  // filled with nothing.
  if (url.empty() && !text_member("login").empty()) url = "https://www.twitch.tv/" + text_member("login");
  chat_.privmsg(render_shoutout(set.shoutout, name, url, viewers));
  emit(BotEvent::replied("shoutout"));
}

// Moves the timed drop one step per call: close it if a needed feature was switched off, open one
// when the interval has passed, or settle it when its window ends. control_.drop being set is what
// marks a drop as open, and claim_drop adds claimers in between.
void BotSession::run_drop_step(const model::CommandSet& set) {
  const Instant t = now();
  const std::string unit = points_word(set.loyalty);
  if (!(set.enabled && set.loyalty.enabled && set.drops.enabled)) {
    if (control_.drop) {
      control_.drop.reset();
      post(json::Value{{"action", "close"}, {"t", "drop"}});
    }
    return;
  }
  if (!control_.drop) {
    // An interval of 0 means 1200 seconds, and 5 means 300. The widening to 64 bits comes before
    // the multiplication so a large minute count does not overflow. The interval runs from one
    // start to the next, not from the end of a drop.
    const std::int64_t interval = set.drops.interval_min == 0 ? 1200 : std::int64_t{set.drops.interval_min} * 60;
    if (whole_seconds(control_.last_drop_start, t) < interval) return;
    ActiveDrop d;
    d.window = set.drops.window_sec == 0 ? 60 : set.drops.window_sec;
    d.amount = set.drops.amount < 1 ? 100 : set.drops.amount;
    d.winners = set.drops.winners;
    const std::string_view keyword = unicode::trim(set.drops.keyword);
    d.shown_keyword = keyword.empty() ? std::string("!grab") : std::string(keyword);
    // The key is the form claims are compared with: the default "!grab" is shown as it is but
    // matched as "grab", so a viewer may type it with or without the mark.
    d.match_key = command_key(set.drops.keyword, "!grab", effective_prefix(set.prefix));
    d.started = t;
    control_.last_drop_start = t;
    const std::string who = d.winners == 0   ? std::string("everyone who types it")
                            : d.winners == 1 ? std::string("the first to type it")
                                             : "the first " + std::to_string(d.winners) + " to type it";
    chat_.privmsg("\U0001F4B0 POINT DROP! Type " + d.shown_keyword + " in the next " + std::to_string(d.window) +
                  "s \u2014 " + std::to_string(d.amount) + " " + unit + " for " + who + "!");
    post(json::Value{{"action", "open"}, {"amount", d.amount}, {"keyword", d.shown_keyword}, {"seconds", d.window},
                     {"t", "drop"}, {"unit", unit}});
    control_.drop = std::move(d);
    return;
  }
  ActiveDrop& d = *control_.drop;
  if (whole_seconds(d.started, t) < static_cast<std::int64_t>(d.window)) return;
  if (d.claimers.empty()) {
    chat_.privmsg("\U0001F4A8 Nobody grabbed the drop in time!");
  } else {
    std::string names;
    // The message names ten claimers at most: with 12 it lists ten and adds " +2 more". The
    // closing frame below carries the full list.
    for (std::size_t i = 0; i < d.claimers.size() && i < 10; ++i) names += (i ? ", " : "") + d.claimers[i];
    const std::string more = d.claimers.size() > 10 ? " +" + std::to_string(d.claimers.size() - 10) + " more" : "";
    chat_.privmsg("\u2705 Drop claimed! " + std::to_string(d.amount) + " " + unit + " to: " + names + more);
  }
  post(json::Value{{"action", "close"}, {"t", "drop"}, {"winners", d.claimers}});
  control_.drop.reset();
}

// True means the line was the drop's keyword, even when it earned nothing because the viewer had
// claimed already or the places were gone. False means no drop is open or the word differs.
bool BotSession::claim_drop(const model::CommandSet& set, const ChatLine& line) {
  if (!control_.drop) return false;
  std::string word = unicode::to_lower_full(first_word(unicode::trim(line.text)));
  std::string_view stripped = strip_repeated(strip_repeated(word, effective_prefix(set.prefix)), "!");
  ActiveDrop& d = *control_.drop;
  if (stripped != d.match_key) return false;
  const std::string key = viewer_key(line.user);
  // The insert both tests and records the viewer, so a repeated keyword pays once. It compares
  // lower-cased keys, so a change of letter case in the name does not count as a new viewer.
  if (!d.claimed_keys.insert(key).second) return true;
  // Zero winners means no limit. With a limit of 3, the fourth viewer is recorded as having tried
  // but is not listed or paid.
  if (d.winners > 0 && d.claimers.size() >= d.winners) return true;
  d.claimers.push_back(line.user);
  add_points(points_.get(), key, line.user, d.amount);
  points_.changed();
  return true;
}

}  // namespace gc::bot
