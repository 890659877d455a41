#pragma once
// Twitch chat's IRC, as the chat feed and the bot both read it: a frame's lines, one line's parts, the IRCv3 tag
// block and the tag values Twitch sends (badges, emotes). Everything works on views into the line; nothing is copied
// until a caller keeps a field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gc::chat {

// One line split into its parts: "@tags :source COMMAND params :trailing". CR and LF at the end of the line are
// not part of any field.
struct IrcLine {
  std::string_view tags;      // the tag block without its "@"; empty when the line has none
  std::string_view source;    // the prefix without its ":"; empty when the line has none
  std::string_view command;   // "PRIVMSG", "PING", "001"
  std::string_view params;    // the middle parameters, before the trailing one
  std::string_view trailing;  // after the first " :" of the parameters
  bool has_trailing = false;

  // The source's nick: up to its "!", without leading colons.
  [[nodiscard]] std::string_view nick() const;
};

// Nothing when the tag block or the prefix is the whole line (no space after it).
[[nodiscard]] std::optional<IrcLine> read_irc_line(std::string_view line);

// The command word of a line ("NOTICE", "PRIVMSG", "PING"); "" when the line has none.
[[nodiscard]] std::string_view irc_command(std::string_view line);

// Calls `each(piece)` for every piece of `text` between separators, in order, while it returns true (a `void`
// `each` sees them all).
template <class Each>
void for_each_piece(std::string_view text, std::string_view separator, Each&& each) {
  while (!text.empty()) {
    // One character is looked for as such (badges, emotes): a text search costs more.
    const auto at = separator.size() == 1 ? text.find(separator.front()) : text.find(separator);
    const std::string_view piece = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + separator.size());
    if constexpr (std::is_void_v<decltype(each(piece))>)
      each(piece);
    else if (!each(piece))
      return;
  }
}

// Calls `each(line)` for every non-empty "\r\n"-separated line of a WebSocket frame, in order, while it returns true.
template <class Each>
void for_each_irc_line(std::string_view frame, Each&& each) {
  for_each_piece(frame, "\r\n", [&](std::string_view line) { return line.empty() || each(line); });
}

// The answer to a server PING ("PING :tmi.twitch.tv" -> "PONG :tmi.twitch.tv"); nothing for every other line.
[[nodiscard]] std::optional<std::string> irc_pong(std::string_view line);

// CR, LF and NUL become spaces: text headed for the server can never end its line and start a command of its own.
[[nodiscard]] std::string irc_safe(std::string_view text);

// Calls `each(key, value)` for every tag of a tag block in order, the value raw (escapes not decoded). A tag without
// "=" has an empty value; empty tags between semicolons are skipped.
template <class Each>
void for_each_tag(std::string_view block, Each&& each) {
  std::size_t start = 0;
  std::size_t eq = std::string_view::npos;
  const auto tag_ends_at = [&](std::size_t end) {
    if (end != start && eq != start) {
      if (eq == std::string_view::npos)
        each(block.substr(start, end - start), std::string_view{});
      else
        each(block.substr(start, eq - start), block.substr(eq + 1, end - eq - 1));
    }
    start = end + 1;
    eq = std::string_view::npos;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a line carries fifteen or so tags, and a search call per ';' and '=' cost more than
  // the rest of the bot's reading of the line.
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i equals = _mm_set1_epi8('=');
  for (; i + 16 <= block.size(); i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + i));
    const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, semicolon)));
    unsigned marks = ends | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, equals)));
    while (marks != 0) {
      const auto bit = static_cast<unsigned>(__builtin_ctz(marks));
      marks &= marks - 1;
      if ((ends >> bit) & 1u)
        tag_ends_at(i + bit);
      else if (eq == std::string_view::npos)
        eq = i + bit;
    }
  }
#endif
  for (; i < block.size(); ++i) {
    if (block[i] == ';')
      tag_ends_at(i);
    else if (block[i] == '=' && eq == std::string_view::npos)
      eq = i;
  }
  tag_ends_at(block.size());
}

// The raw value of a tag (the later one when it is given twice); "" when absent.
[[nodiscard]] std::string_view tag_value(std::string_view block, std::string_view key);

// A tag value with its IRCv3 escapes decoded: "\:" is ";", "\s" a space, "\\" a backslash, "\r" and "\n" CR and LF;
// a backslash before any other character is dropped, and so is one at the end.
[[nodiscard]] std::string unescape_tag_value(std::string_view raw);

// True when a comma-separated `badges` value holds a badge with exactly this set id ("moderator/1" is "moderator").
[[nodiscard]] bool has_badge(std::string_view badges, std::string_view set_id);
// Calls `each(set_id)` for every badge of a `badges` value, in order.
template <class Each>
void for_each_badge(std::string_view badges, Each&& each) {
  for_each_piece(badges, ",", [&](std::string_view badge) { each(badge.substr(0, badge.find('/'))); });
}

// Emote uses in an `emotes` tag value ("25:0-4,6-10/354:12-16" is 3).
[[nodiscard]] std::uint32_t count_emotes(std::string_view tag);

}  // namespace gc::chat
