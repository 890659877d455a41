/*
 * Keeps a giveaway's state in one JSON file that the commands rewrite whole and the chat session
 * polls. Setting, drawing and clearing each write the file and may publish a frame. The session
 * notices the new write time on a later chat line, reloads its copy and empties its entrant set if
 * a new giveaway opened. Chat lines are then matched against that copy, so a command takes effect
 * in chat only after the next poll.
 */
#include "bot/giveaway.hpp"

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "base/settings_shape.hpp"
#include "base/white_space.hpp"
#include "bot/bot_file_io.hpp"
#include "bot/bot_files.hpp"
#include "bot/bot_session.hpp"
#include "bot/chat_text.hpp"
#include "model/settings_file.hpp"

namespace gc::bot {

namespace {

// Gives a null value for a missing or unparsable file and does not check the shape, so callers
// must cope with a non-object.
json::Value read_giveaway_file(const std::filesystem::path& path) {
  if (auto text = read_file(path))
    if (auto v = json::json_from_text(*text)) return std::move(*v);
  return json::Value();
}

std::string string_member(const json::Value& v, const char* key, const char* fallback) {
  if (!v.is_object()) return fallback;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

json::Value giveaway_content(bool open, const std::string& keyword, const std::string& prize,
                             const std::optional<std::string>& winner) {
  json::Value c = json::Value::object();
  c["open"] = open;
  c["keyword"] = keyword;
  c["prize"] = prize;
  // No winner is written as an explicit null, which the text_or_null shape below accepts.
  c["winner"] = winner ? json::Value(*winner) : json::Value(nullptr);
  return c;
}

const Decodes& decodes_as_giveaway() {
  static const Decodes decodes = object_shape({{"open", JsonKind::boolean},
                                               {"keyword", JsonKind::text},
                                               {"prize", JsonKind::text},
                                               {"winner", JsonKind::text_or_null}});
  return decodes;
}

Result<void> write_giveaway_file(const std::filesystem::path& root, const json::Value& content) {
  return write_bot_file(giveaway_json_path(root), json::write_json_pretty(content), decodes_as_giveaway());
}

}  // namespace

json::Value get_giveaway(const std::filesystem::path& root) {
  return read_settings_value(giveaway_json_path(root), decodes_as_giveaway(),
                             json::Value{{"keyword", "!enter"}, {"open", false}, {"prize", ""}});
}

Result<void> set_giveaway(const std::filesystem::path& root, bool open, const std::string& keyword,
                          const std::string& prize, const PublishFrame& publish) {
  std::string kw(unicode::trim(keyword));
  // Stored in lower case because entries are compared in lower case: "  !WIN " is kept as "!win",
  // and a blank keyword becomes "!enter".
  kw = kw.empty() ? std::string("!enter") : unicode::to_lower_full(kw);
  auto written =
      write_giveaway_file(root, giveaway_content(open, kw, prize, std::nullopt));
  if (!written) return fail("write giveaway.json: " + written.error().message);
  // Reached only after a successful write. Closing through this call changes the file but
  // publishes nothing.
  if (open && publish) publish(json::Value{{"action", "open"}, {"keyword", kw}, {"prize", prize}, {"t", "giveaway"}});
  return {};
}

Result<std::string> giveaway_draw(const std::filesystem::path& root, const std::vector<std::string>& entrants,
                                  RandomSource& random, const PublishFrame& publish) {
  // Only blank names are dropped; duplicates stay, so a name listed twice among four has two
  // chances in four.
  std::vector<std::string> kept;
  for (const auto& e : entrants)
    if (!unicode::trim(e).empty()) kept.push_back(e);
  // Also guarantees that the draw below has at least one name to index.
  if (kept.empty()) return fail("no entrants yet");
  // Viewers compete for this: the system's random source, not the clock.
  const std::string winner = kept[random.below(kept.size())];
  // Read before the rewrite so that keyword and prize outlive the draw, which closes the giveaway
  // and fills in the winner.
  const json::Value stored = read_giveaway_file(giveaway_json_path(root));
  (void)write_giveaway_file(root, giveaway_content(false, string_member(stored, "keyword", "!enter"),
                                                  string_member(stored, "prize", ""), winner));
  if (publish) publish(json::Value{{"action", "winner"}, {"name", winner}, {"t", "giveaway"}});
  return winner;
}

void giveaway_clear(const std::filesystem::path& root, const PublishFrame& publish) {
  (void)write_giveaway_file(root, giveaway_content(false, "!enter", "", std::nullopt));
  if (publish) publish(json::Value{{"action", "clear"}, {"t", "giveaway"}});
}

bool reload_giveaway_state(GiveawayState& s) {
  // The time is taken before the content: a write landing between the two leaves an older time
  // here, so the next poll reads the file again.
  s.file_time = file_write_time(s.path);
  const json::Value v = read_giveaway_file(s.path);
  const bool was_open = s.open;
  const std::string old_keyword = s.keyword, old_prize = s.prize;
  auto open = v.is_object() ? v.find("open") : v.end();
  s.open = v.is_object() && open != v.end() && open->is_boolean() && open->get<bool>();
  // The fallback covers a missing or non-text keyword only; an empty one stays empty, and
  // giveaway_entry then takes no entries.
  s.keyword = unicode::to_lower_full(unicode::trim(string_member(v, "keyword", "!enter")));
  s.prize = string_member(v, "prize", "");
  // Rewriting an open giveaway with the same keyword and prize gives false, so its entrants stay;
  // a new prize alone gives true.
  return s.open && (!was_open || s.keyword != old_keyword || s.prize != old_prize);
}

void BotSession::giveaway_entry(const ChatLine& line) {
  const Instant t = now();
  // However busy the chat, the file's time is looked up at most once a second. If no time can be
  // had, the copy in memory stays in force.
  if (t - giveaway_.last_check >= seconds(1)) {
    giveaway_.last_check = t;
    auto time = file_write_time(giveaway_.path);
    if (time && (!giveaway_.file_time || *giveaway_.file_time != *time)) {
      // A new giveaway starts with nobody entered.
      if (reload_giveaway_state(giveaway_)) entrants_.clear();
    }
  }
  if (giveaway_.keyword.empty() || !giveaway_.open) return;
  // Only the first word counts, so "!WIN please" enters a giveaway whose keyword is "!win".
  if (unicode::to_lower_full(first_word(unicode::trim(line.text))) != giveaway_.keyword) return;
  // A viewer already in the set is dropped here, so repeated entries post no further frame.
  if (!entrants_.insert(viewer_key(line.user)).second) return;
  post(json::Value{{"action", "entry"}, {"t", "giveaway"}, {"user", line.user}});
}

}  // namespace gc::bot
