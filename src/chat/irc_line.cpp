/*
 * Splits IRC lines into views and decodes the tag values that Twitch puts in front of them.
 * read_irc_line cuts from left to right: tags, source, command, then parameters. The tag block
 * stays raw until tag_value picks a value out and unescape_tag_value decodes it, in that order,
 * because a decoded value may itself contain ";".
 */
#include "chat/irc_line.hpp"

#include <algorithm>

namespace gc::chat {

std::string_view IrcLine::nick() const {
  std::string_view s = source;
  while (s.starts_with(':')) s.remove_prefix(1);
  // Without a "!" the search gives npos and the whole source is the nick.
  return s.substr(0, s.find('!'));
}

std::optional<IrcLine> read_irc_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // The fields point into the caller's buffer, which must outlive the result.
  IrcLine out;
  if (line.starts_with('@')) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    out.tags = line.substr(1, space - 1);
    line.remove_prefix(space + 1);
  }
  if (line.starts_with(':')) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    out.source = line.substr(1, space - 1);
    line.remove_prefix(space + 1);
  }
  const auto space = line.find(' ');
  out.command = line.substr(0, space);
  if (space == std::string_view::npos) return out;
  std::string_view params = line.substr(space + 1);
  // A trailing part right after the command has no space left before its colon, so the " :" search
  // below would miss it, as in "PING :tmi.twitch.tv".
  if (params.starts_with(':')) {
    out.trailing = params.substr(1);
    out.has_trailing = true;
    return out;
  }
  // Only the first " :" splits: "#chan :a :b" gives params "#chan" and trailing "a :b".
  const auto colon = params.find(" :");
  out.params = params.substr(0, colon);
  if (colon != std::string_view::npos) {
    out.trailing = params.substr(colon + 2);
    out.has_trailing = true;
  }
  return out;
}

std::string_view irc_command(std::string_view line) {
  auto read = read_irc_line(line);
  return read ? read->command : std::string_view{};
}

std::optional<std::string> irc_pong(std::string_view line) {
  if (!line.starts_with("PING")) return std::nullopt;
  std::string pong = "PONG";
  pong.append(line.substr(4));
  return pong;
}

std::string irc_safe(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

std::string_view tag_value(std::string_view block, std::string_view key) {
  std::string_view found;
  for_each_tag(block, [&](std::string_view k, std::string_view v) {
    // Overwritten at each match, which is how the later of two equal tags wins.
    if (k == key) found = v;
  });
  return found;
}

std::string unescape_tag_value(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out.push_back(raw[i]);
      continue;
    }
    if (++i == raw.size()) break;
    switch (raw[i]) {
      case ':': out.push_back(';'); break;
      case 's': out.push_back(' '); break;
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      default: out.push_back(raw[i]); break;  // "\\" and every unknown escape: the character itself
    }
  }
  return out;
}

bool has_badge(std::string_view badges, std::string_view set_id) {
  bool found = false;
  // for_each_badge cannot stop early, so a match is kept through the remaining badges.
  for_each_badge(badges, [&](std::string_view id) { found = found || id == set_id; });
  return found;
}

std::uint32_t count_emotes(std::string_view tag) {
  std::uint32_t total = 0;
  for_each_piece(tag, "/", [&](std::string_view entry) {
    const auto colon = entry.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view ranges = entry.substr(colon + 1);
    ranges = ranges.substr(0, ranges.find(':'));
    // Ranges are one more than their commas: "25:0-4,6-10" adds 2 and "354:12-16" adds 1.
    total += 1 + static_cast<std::uint32_t>(std::count(ranges.begin(), ranges.end(), ','));
  });
  return total;
}

}  // namespace gc::chat
