// The power-up read-out: which power-ups qualify, the viewer's cooldown, the message filter, the length cap, and
// the `say` frame the overlays hand to the voice engine.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "listener/router.hpp"
#include "base/ascii_case.hpp"
#include "base/unicode.hpp"
#include "listener/helix.hpp"
#include "model/message_filter_settings.hpp"
#include "model/power_tts.hpp"

namespace gc::listener {

using json::Value;

namespace {

// Always blocked: slurs, and their spellings with digits in place of letters.
const std::vector<std::string>& builtin_blocked_words() {
  // Built once, on the first call. Entries must be lower case, because the filter lower-cases each
  // word of the message before comparing.
  static const std::vector<std::string> words = {
      "nigger", "nigga", "n1gger", "n1gga", "nigg3r", "faggot", "fagg0t", "f4ggot", "fag", "f4g",
      "retard", "r3tard", "retard3d", "tranny", "tr4nny", "kike", "k1ke", "chink", "ch1nk"};
  return words;
}

// Letters and digits of any script: Unicode Alphabetic, or a number (decimal, letter or other).
bool is_word_char(UChar32 c) {
  // U8_NEXT gives a negative value for ill-formed bytes; they count as separators.
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Returns void so that the caller can report the reason and leave in one `return skip(...)`
// statement.
void skip(const ListenerRouter& r, const listener::PowerUp& e, std::string_view reason) {
  if (r.services.emit)
    r.services.emit("listener", Value{{"bits", e.bits},
                                      {"kind", "powerup_skip"},
                                      {"reason", reason},
                                      {"title", e.title},
                                      {"user", e.user}});
}

// True when the viewer read out less than `cooldown_secs` ago; otherwise their time starts now.
bool in_cooldown(const ListenerRouter& r, const std::string& user, std::uint64_t cooldown_secs) {
  // Without a state or a clock there is nothing to measure against, so no cooldown applies.
  if (!r.services.state || !r.services.clock) return false;
  const auto now = r.services.clock->steady_now();
  // Lower-cased so that one viewer's name in different capitals shares a single entry.
  const std::string key = unicode::to_lower_full(user);
  return r.services.state->power_tts_cooldowns.with([&](auto& table) {
    if (auto it = table.find(key); it != table.end()) {
      // Whole seconds, rounded down: with a cooldown of 30, a gap of 29.9 s counts as 29 and is
      // refused, while 30.0 s passes. The sign is tested first because a negative value cast to
      // unsigned would become huge.
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count();
      if (elapsed >= 0 && static_cast<std::uint64_t>(elapsed) < cooldown_secs) return true;
    }
    // Reached only when the viewer passes, so a refused attempt does not lengthen the wait.
    table[key] = now;
    return false;
  });
}

}  // namespace

// Compares whole runs of letters and digits, never parts of them, and copies everything between
// the runs unchanged. With the custom word "bad", the text "Bad, badge" becomes "***, badge" and
// `hit` is set.
FilteredText filter_blocked_words(std::string_view text, const std::vector<std::string>& custom_words) {
  std::vector<std::string> blocked = builtin_blocked_words();
  for (const auto& w : custom_words) {
    std::string clean = unicode::to_lower_full(unicode::trim_white_space(w));
    if (!clean.empty()) blocked.push_back(std::move(clean));
  }
  FilteredText out;
  std::string word;
  // Counts code points, not bytes, so a two-byte letter is replaced by one star.
  std::size_t word_chars = 0;
  auto flush = [&] {
    if (word.empty()) return;
    if (std::find(blocked.begin(), blocked.end(), unicode::to_lower_full(word)) != blocked.end()) {
      out.text.append(word_chars, '*');
      out.hit = true;
    } else {
      out.text += word;
    }
    word.clear();
    word_chars = 0;
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves `i` past the code point it reads, which is why the loop header has no increment;
    // `start` to `i` are that character's bytes.
    U8_NEXT(bytes, i, length, c);
    const std::string_view one = text.substr(start, i - start);
    if (is_word_char(c)) {
      word += one;
      ++word_chars;
    } else {
      flush();
      out.text += one;
    }
  }
  // A word at the very end has no separator after it to trigger the flush.
  flush();
  return out;
}

std::string cap_read_out(std::string_view text, std::uint64_t cap) {
  // A cap of 0 is treated as 1. The dots count towards the cap: with a cap of 8, "hello world" (11
  // characters) keeps 5 and becomes "hello...". At 3 or below, a text that is too long becomes
  // just the dots.
  cap = std::max<std::uint64_t>(cap, 1);
  if (listener::char_count(text) <= cap) return std::string(text);
  return listener::first_chars(text, cap > 3 ? cap - 3 : 0) + "...";
}

void speak_power_up(const ListenerRouter& r, const listener::PowerUp& e) {
  const RouterServices& s = r.services;
  // Logged before the settings are read, so the raw event is recorded even when the read-out is
  // disabled or the power-up does not match.
  if (s.append_session_log) s.append_session_log(Value{{"event", e.raw}, {"kind", "powerup_raw"}});
  const model::PowerTts settings = model::get_power_tts(r.data_root);
  if (!settings.enabled) return;
  const std::string match = unicode::trim_white_space(settings.match_name);
  // An empty match name admits every power-up. Otherwise the title must match, ignoring ASCII
  // case, or the reward id must match exactly. A mismatch leaves silently, without a skip event.
  if (!match.empty() && !equals_ignore_ascii_case(e.title, match) && e.reward_id != match) return;
  if (e.bits < settings.min_bits) return skip(r, e, "below min bits");
  std::string text = unicode::trim_white_space(e.text);
  if (text.empty()) return skip(r, e, "no message text");
  // This test also starts the viewer's cooldown, so it comes after the bits and empty-text tests:
  // being turned away by those costs the viewer nothing.
  if (settings.cooldown_secs > 0 && in_cooldown(r, e.user, settings.cooldown_secs)) return skip(r, e, "cooldown");
  if (settings.use_moderation) {
    const model::MessageFilterSettings filter = model::load_message_filter_settings(r.data_root);
    if (filter.enabled) {
      // Filtering comes before the cap; a blocked word cut in two by the cap would no longer
      // match. With `skip` set a hit drops the whole message, otherwise the starred text is read
      // out.
      FilteredText filtered = filter_blocked_words(text, filter.words);
      if (filtered.hit && filter.skip) return skip(r, e, "filtered");
      text = std::move(filtered.text);
    }
  }
  text = cap_read_out(text, settings.char_cap);
  // The name is added after the cap, so the cap measures the message alone. The dashboard event
  // below carries the text without the name.
  const std::string spoken = settings.say_name && !e.user.empty() ? e.user + " says: " + text : text;
  std::string voice = settings.voice_id;
  if (voice.empty() && s.tts_voice_id) voice = s.tts_voice_id();
  if (s.publish) s.publish(json::write_json_compact(Value{{"t", "say"}, {"text", spoken}, {"voice_id", voice}}));
  if (s.emit)
    s.emit("listener",
           Value{{"bits", e.bits}, {"kind", "powerup_spoke"}, {"text", text}, {"title", e.title}, {"user", e.user}});
}

}  // namespace gc::listener
