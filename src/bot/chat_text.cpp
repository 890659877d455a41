/*
 * Cuts chat text into words and turns them into command words, lookup keys, amounts and counter
 * actions. A message passes through command_word to find what it calls and through command_args
 * for what follows, while a configured word passes through command_key; both sides end up
 * lower-cased, so they compare by plain equality. Functions that return a string_view hand back
 * part of the caller's text, which must outlive the result.
 */
#include "bot/chat_text.hpp"

#include <charconv>
#include <climits>

#include "base/ascii_case.hpp"
#include "base/unicode.hpp"
#include "base/utf8_sequence.hpp"
#include "base/white_space.hpp"

namespace gc::bot {

std::vector<std::string_view> split_ws(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size()) {
      std::size_t n = unicode::white_space_at(text, i);
      if (n == 0) break;
      i += n;
    }
    if (i >= text.size()) break;
    std::size_t start = i;
    // The clamp to text.size() matters when the text ends inside a sequence: the lead byte may
    // claim more bytes than are left.
    while (i < text.size() && unicode::white_space_at(text, i) == 0) {
      // Step over one whole character so a multi-byte sequence is never cut.
      i = std::min(text.size(), i + utf8::claimed_length(static_cast<unsigned char>(text[i])));
    }
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::string_view first_word(std::string_view text) {
  text = unicode::trim_start(text);
  std::size_t i = 0;
  while (i < text.size() && unicode::white_space_at(text, i) == 0) ++i;
  return text.substr(0, i);
}

std::size_t count_chars(std::string_view text) { return utf8::count(text); }

std::string cut_chars(std::string_view text, std::size_t n) { return std::string(text.substr(0, utf8::prefix_bytes(text, n))); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` is found at whatever position the search starts from, so the loop below would
  // never end.
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Resuming behind the inserted text keeps a replacement that contains `from` from being
    // replaced again: "a" to "aa" turns "aba" into "aabaa" and stops.
    pos += to.size();
  }
  return text;
}

std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
  // An empty prefix matches without shortening the text, which would loop forever.
  if (prefix.empty()) return text;
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string effective_prefix(std::string_view stored) { return stored.empty() ? "!" : std::string(stored); }

std::optional<std::string> command_word(std::string_view text, std::string_view prefix) {
  text = unicode::trim_start(text);
  if (!text.starts_with(prefix)) return std::nullopt;
  // One prefix is removed here, not a run of them: with "!", the message "!!so" gives "!so", while
  // "! so" gives "so" because first_word skips the space.
  return unicode::to_lower_full(first_word(text.substr(prefix.size())));
}

std::string command_key(std::string_view configured, std::string_view default_word, std::string_view prefix) {
  std::string_view word = unicode::trim(configured);
  if (word.empty()) word = default_word;
  // The default word is stripped too. With prefix "?", a configured " ?!Grab " becomes "?!Grab",
  // then "!Grab", then "Grab", and is returned as "grab".
  word = strip_repeated(word, prefix);
  word = strip_repeated(word, "!");
  return unicode::to_lower_full(word);
}

std::string command_args(std::string_view text, std::string_view prefix) {
  text = strip_repeated(unicode::trim_start(text), prefix);
  auto words = split_ws(text);
  std::string out;
  // Word 0 is the command itself, so "!give  Bob   50" yields "Bob 50".
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (i > 1) out += ' ';
    out += words[i];
  }
  return out;
}

std::optional<std::int64_t> parse_i64_strict(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Checking for digits after the sign is gone turns away a second sign, spaces and trailing text,
  // as in "+-5" or "12x".
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (negative) {
    // The negative range reaches one further than the positive one, so "-9223372036854775808" is
    // accepted; the magnitude is held unsigned because it does not fit in int64_t before negation.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::int64_t parse_amount(std::string_view text, std::int64_t all) {
  text = unicode::trim(text);
  if (equals_ignore_ascii_case(text, "all") || equals_ignore_ascii_case(text, "max")) return all;
  std::string digits;
  // Commas go wherever they stand, so "1,500" and "15,00" both read as 1500. A negative amount
  // such as "-50" passes through, and a result of 0 can mean "0" or unreadable text.
  for (char c : text)
    if (c != ',') digits += c;
  return parse_i64_strict(digits).value_or(0);
}

CounterAction parse_counter_action(std::string_view action) {
  action = unicode::trim(action);
  constexpr std::string_view kHead = "counter:";
  if (!action.starts_with(kHead) || action.size() == kHead.size()) return {};
  std::string_view rest = action.substr(kHead.size());
  // "counter:-2" adds -2 and "counter:RESET" resets, but "counter: 5" gives none because the inner
  // space fails the strict parse. The "counter:" head itself must be lower case.
  if (equals_ignore_ascii_case(rest, "reset")) return {CounterAction::Kind::reset, 0};
  if (auto n = parse_i64_strict(rest)) return {CounterAction::Kind::add, *n};
  return {};
}

}  // namespace gc::bot
