#pragma once
// Text rules every chat feature shares: Unicode white space, viewer keys, command words and keys, templates,
// amounts and counter actions. Everything works on whole characters and never fails on odd input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.hpp"
#include "base/white_space.hpp"
#include "chat/irc_line.hpp"

namespace gc::bot {

// Splits at runs of Unicode white space (ill-formed bytes are never white space; a word steps over the bytes its
// lead byte claims, so a multi-byte sequence is never cut).
[[nodiscard]] std::vector<std::string_view> split_ws(std::string_view text);
// The first white-space-separated word ("" when none).
[[nodiscard]] std::string_view first_word(std::string_view text);

// The per-viewer key: the shown name, fully lower-cased.
[[nodiscard]] inline std::string viewer_key(std::string_view shown_name) { return unicode::to_lower_full(shown_name); }

// The first `n` characters and the count of them (utf8::prefix_bytes: an ill-formed sequence counts one, as the
// one U+FFFD it shows as).
[[nodiscard]] std::string cut_chars(std::string_view text, std::size_t n);
[[nodiscard]] std::size_t count_chars(std::string_view text);

// Every occurrence of `from` replaced by `to`.
[[nodiscard]] std::string replace_all(std::string text, std::string_view from, std::string_view to);

// `text` without every leading repetition of `prefix` (an empty prefix removes nothing).
[[nodiscard]] std::string_view strip_repeated(std::string_view text, std::string_view prefix);

// The prefix in force: as stored, "!" when empty.
[[nodiscard]] std::string effective_prefix(std::string_view stored);

// The command word of a message: nothing when the text (leading white space removed) does not begin with the
// prefix; else the first word after it, fully lower-cased (possibly empty).
[[nodiscard]] std::optional<std::string> command_word(std::string_view text, std::string_view prefix);

// The normalised key of a configured built-in command word (trim, default when blank, strip prefixes and "!",
// lower-case).
[[nodiscard]] std::string command_key(std::string_view configured, std::string_view default_word,
                                      std::string_view prefix);

// The words after the command word joined with single spaces: leading white space and every leading prefix
// removed, first word dropped.
[[nodiscard]] std::string command_args(std::string_view text, std::string_view prefix);

// Signed 64-bit decimal with an optional sign and nothing else.
[[nodiscard]] std::optional<std::int64_t> parse_i64_strict(std::string_view text);
// "all"/"max" (any case) give `all`; commas removed; anything unparsable gives 0.
[[nodiscard]] std::int64_t parse_amount(std::string_view text, std::int64_t all);

struct CounterAction {
  enum class Kind { none, add, reset };
  Kind kind = Kind::none;
  std::int64_t delta = 0;
  bool operator==(const CounterAction&) const = default;
};
[[nodiscard]] CounterAction parse_counter_action(std::string_view action);

// CR, LF and NUL become spaces (chat/irc_line.hpp): the one place where text headed for IRC is neutralised.
using chat::irc_safe;

}  // namespace gc::bot
