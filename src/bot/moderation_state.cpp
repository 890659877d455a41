/*
 * Decides whether a chat message is let through, removed or answered with a timeout.
 * moderation_decision is the entry point for each message: it re-reads the settings if the file
 * changed, lets exempt chatters pass, asks moderate_message for the first failing check and turns
 * that reason into a strike. The strikes and the remembered file time live in the ModerationState
 * that the caller keeps between messages. Text is lower-cased once in moderate_message, and the
 * matching helpers compare bytes, so both of their arguments must already be lower-case.
 */
#include "bot/moderation_state.hpp"

#include <unicode/uchar.h>

#include <climits>

#include "base/files.hpp"
#include "base/utf8_sequence.hpp"
#include "base/white_space.hpp"
#include "bot/bot_file_io.hpp"
#include "bot/bot_files.hpp"
#include "bot/chat_text.hpp"
#include "model/settings_file.hpp"

namespace gc::bot {

extern const std::string_view kBlockedTermsText;

namespace {

// Calls f(code point, first byte, byte after it) for each character; an ill-formed byte is one U+FFFD.
template <class F>
void for_each_char(std::string_view s, F f) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Sequence seq = utf8::sequence_in(s, i);
    const std::size_t n = seq.valid ? seq.length : 1;
    const UChar32 c = seq.valid ? static_cast<UChar32>(utf8::decode(p + i, n)) : 0xFFFD;
    f(c, i, i + n);
    i += n;
  }
}

bool is_alpha(UChar32 c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}
// Outside ASCII this takes in whatever has a Unicode numeric type, so "½" and "²" count as numeric
// as well as decimal digits.
bool is_numeric(UChar32 c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool is_alnum(UChar32 c) { return is_alpha(c) || is_numeric(c); }
bool is_upper(UChar32 c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(c, UCHAR_UPPERCASE);
}
bool is_space(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0d);
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// The words of a lower-case text: maximal runs of alphanumeric characters.
bool any_word_equals(std::string_view text, std::string_view term) {
  std::size_t start = 0;
  bool found = false;
  for_each_char(text, [&](UChar32 c, std::size_t at, std::size_t next) {
    if (is_alnum(c)) return;
    // An empty run between two separators would equal an empty term, so callers must drop empty
    // terms first. In "so,bad!" the runs are "so", "bad" and a final empty one.
    found = found || text.substr(start, at - start) == term;
    start = next;
  });
  return found || text.substr(start) == term;
}

}  // namespace

const std::vector<std::string>& blocked_terms() {
  // Built on the first call and shared afterwards. Blank lines and lines starting with '#' are
  // left out, and the last line counts even without a newline.
  static const std::vector<std::string> terms = [] {
    std::vector<std::string> out;
    std::string_view rest = kBlockedTermsText;
    while (!rest.empty()) {
      std::size_t nl = rest.find('\n');
      std::string_view line = unicode::trim(rest.substr(0, nl));
      if (!line.empty() && line[0] != '#') out.emplace_back(line);
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    return out;
  }();
  return terms;
}

ModerationState load_chatmod(const std::filesystem::path& data_root) {
  ModerationState state;
  state.path = chatmod_json_path(data_root);
  reload_chatmod(state);
  return state;
}

// Keeps the current settings unless a new text is both read and parsed. The new time is stored
// before the parse, so a file that doesn't parse is not tried again until its time changes.
void reload_chatmod(ModerationState& state) {
  auto time = file_write_time(state.path);
  if (!time) {
    if (!state.file_time) return;
    state.file_time.reset();
  } else {
    if (state.file_time && *state.file_time == *time) return;
    state.file_time = time;
  }
  auto text = read_file(state.path);
  if (!text) return;
  auto settings = model::moderation_from_text(*text);
  if (!settings) return;
  state.settings = std::move(*settings);
}

bool term_matches(std::string_view text, std::string_view term) {
  // A term with a space can't equal a single word, so it is searched as a substring and may begin
  // or end inside a word.
  if (term.find(' ') != std::string_view::npos) return text.find(term) != std::string_view::npos;
  return any_word_equals(text, term);
}

// Without a known prefix, a token needs a letter or digit before its last dot and 2 to 12 letters
// a-z right after it. "example.com/a" passes with 3 letters, "3.50" fails with none and "..."
// fails for lack of anything alphanumeric before the dot.
bool looks_like_link(std::string_view t) {
  if (t.starts_with("http://") || t.starts_with("https://") || t.starts_with("www.")) return true;
  std::size_t dot = t.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  bool alnum = false;
  for_each_char(t.substr(0, dot), [&](UChar32 c, std::size_t, std::size_t) { alnum = alnum || is_alnum(c); });
  if (!alnum) return false;
  std::size_t letters = 0;
  for (std::size_t i = dot + 1; i < t.size() && t[i] >= 'a' && t[i] <= 'z'; ++i) ++letters;
  return letters >= 2 && letters <= 12;
}

std::string link_host(std::string_view t) {
  for (std::string_view scheme : {"http://", "https://"})
    if (t.starts_with(scheme)) t.remove_prefix(scheme.size());
  t = t.substr(0, t.find_first_of("/?#\\"));
  if (std::size_t at = t.rfind('@'); at != std::string_view::npos) t.remove_prefix(at + 1);
  if (std::size_t colon = t.find(':'); colon != std::string_view::npos) t = t.substr(0, colon);
  while (!t.empty() && std::string_view(".,!?;)]}'\"").find(t.back()) != std::string_view::npos) t.remove_suffix(1);
  while (!t.empty() && std::string_view("([{'\"<").find(t.front()) != std::string_view::npos) t.remove_prefix(1);
  return std::string(t);
}

bool host_permitted(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

std::optional<std::string> moderate_message(std::string_view text, std::uint32_t emotes,
                                            const model::Moderation& m) {
  const std::string_view t = unicode::trim(text);
  if (t.empty()) return std::nullopt;
  const std::string lower = unicode::to_lower_full(t);
  if (m.block_slurs) {
    for (const auto& term : blocked_terms())
      if (term_matches(lower, term)) return "blocked term";
  }
  for (const auto& word : m.banned_words) {
    const std::string term = unicode::to_lower_full(unicode::trim(word));
    if (!term.empty() && term_matches(lower, term)) return "banned word";
  }
  if (m.block_links) {
    for (std::string_view token : split_ws(t)) {
      const std::string lt = unicode::to_lower_full(token);
      // The message is refused at the first link whose host no permitted domain covers; one
      // permitted link doesn't excuse another.
      if (!looks_like_link(lt)) continue;
      const std::string host = link_host(lt);
      bool allowed = false;
      for (const auto& d : m.permit_domains) {
        const std::string domain = unicode::to_lower_full(unicode::trim(d));
        if (!domain.empty() && host_permitted(host, domain)) {
          allowed = true;
          break;
        }
      }
      if (!allowed) return "links aren't allowed";
    }
  }
  // One pass gathers the figures for the remaining checks. It walks the original text, since the
  // lower-cased copy has lost its capitals, and counts characters rather than bytes.
  std::uint64_t letters = 0, upper = 0, non_space = 0, symbols = 0, chars = 0, run = 0, longest = 0;
  // No character has the value -1, so the first one starts a run of 1.
  UChar32 previous = -1;
  for_each_char(t, [&](UChar32 c, std::size_t, std::size_t) {
    ++chars;
    run = c == previous ? run + 1 : 1;
    longest = std::max(longest, run);
    previous = c;
    if (is_alpha(c)) {
      ++letters;
      if (is_upper(c)) ++upper;
    }
    if (!is_space(c)) {
      ++non_space;
      if (!is_alnum(c)) ++symbols;
    }
  });
  // The share is rounded down and reaching the limit is enough: 7 capitals in 10 letters is 70 and
  // fails a limit of 70. A limit of 0 turns the check off, as it does for the checks below.
  if (m.max_caps_pct != 0 && letters >= m.caps_min_len && letters != 0 && upper * 100 / letters >= m.max_caps_pct)
    return "too many caps";
  // Under 8 non-space characters the share is not judged, so a short emoticon passes.
  if (m.max_symbols_pct != 0 && non_space >= 8 && symbols * 100 / non_space >= m.max_symbols_pct)
    return "too many symbols";
  if (m.max_length != 0 && chars > m.max_length) return "message too long";
  if (m.max_repeat != 0 && longest > m.max_repeat) return "spam";
  if (m.max_emotes != 0 && emotes > m.max_emotes) return "too many emotes";
  return std::nullopt;
}

ModerationAction moderation_decision(ModerationState& state, const std::string& key, std::string_view text,
                                     std::uint32_t emotes, bool privileged, bool vip, bool subscriber, Instant now) {
  reload_chatmod(state);
  const model::Moderation& m = state.settings;
  if (!m.enabled) return {};
  if (privileged || vip || (subscriber && m.exempt_subs)) return {};
  auto reason = moderate_message(text, emotes, m);
  if (!reason) return {};
  const auto window = std::chrono::seconds(m.strike_window_secs == 0 ? 1 : std::min<std::uint64_t>(m.strike_window_secs, INT32_MAX * 1000ull));
  // A new entry starts at 0 strikes with the current time, so the code below takes it to 1 like
  // any other.
  auto [it, inserted] = state.strikes.try_emplace(key, StrikeRecord{0, now});
  StrikeRecord& r = it->second;
  // The window runs from the chatter's latest strike, not the first, so steady offences keep the
  // count climbing. The first comparison keeps the count when the clock has not moved forward.
  if (now > r.last && now - r.last > window) r.count = 0;
  r.count += 1;
  r.last = now;
  std::uint32_t duration = 0;
  // The first strike uses the first entry and the last entry repeats: with timeouts 10, 60, 600
  // the fifth strike gives 600. An empty list or a 0 entry only removes the message, but the
  // strike still counts.
  if (!m.timeouts.empty()) duration = m.timeouts[std::min<std::size_t>(r.count - 1, m.timeouts.size() - 1)];
  if (duration == 0) return {ModerationAction::Kind::remove, *reason, 0};
  return {ModerationAction::Kind::timeout, *reason, duration};
}

}  // namespace gc::bot
