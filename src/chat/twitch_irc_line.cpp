#include "chat/twitch_irc_line.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/unicode.hpp"

namespace gc::chat {

namespace {

void add_badges(TwitchChatLine& out, std::string_view value) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    const std::string_view name = item.substr(0, item.find('/'));
    if (std::find(kTwitchChatBadges.begin(), kTwitchChatBadges.end(), name) == kTwitchChatBadges.end()) continue;
    const auto begin = out.badges.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(out.badge_count);
    if (std::find(begin, end, name) != end) continue;
    out.badges[out.badge_count++] = name;
  }
}

void read_tags(TwitchChatLine& out, std::string_view block) {
  while (!block.empty()) {
    const auto semi = block.find(';');
    const std::string_view tag = block.substr(0, semi);
    block = semi == std::string_view::npos ? std::string_view{} : block.substr(semi + 1);
    const auto eq = tag.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = tag.substr(0, eq);
    const std::string_view value = tag.substr(eq + 1);
    if (key == "id")
      out.id = value;
    else if (key == "color")
      out.color = value;
    else if (key == "badges")
      add_badges(out, value);
    else if (key == "first-msg") {
      if (value == "1") out.first = true;
    } else if (key == "display-name")
      out.display_name = value;
    else if (key == "user-id")
      out.user_id = value;
    else if (key == "room-id")
      out.room_id = value;
    else if (key == "source-room-id")
      out.source_room_id = value;
  }
  if (out.source_room_id == out.room_id) out.source_room_id = {};
}

// The value of one tag of a tag block ("" when absent).
std::string_view tag_value(std::string_view block, std::string_view wanted) {
  std::string_view found;
  while (!block.empty()) {
    const auto semi = block.find(';');
    const std::string_view tag = block.substr(0, semi);
    block = semi == std::string_view::npos ? std::string_view{} : block.substr(semi + 1);
    const auto eq = tag.find('=');
    if (eq != std::string_view::npos && tag.substr(0, eq) == wanted) found = tag.substr(eq + 1);
  }
  return found;
}

// The "@tags" block (without its "@") and the rest of a line; nothing for a tag block without a space after it.
std::optional<std::pair<std::string_view, std::string_view>> split_tags(std::string_view line) {
  if (line.empty() || line.front() != '@') return std::pair{std::string_view{}, line};
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return std::pair{line.substr(1, space - 1), line.substr(space + 1)};
}

}  // namespace

std::optional<TwitchChatLine> parse_twitch_privmsg(std::string_view line) {
  auto split = split_tags(line);
  if (!split) return std::nullopt;
  const auto [tags, rest] = *split;
  constexpr std::string_view kCommand = " PRIVMSG ";
  const auto command = rest.find(kCommand);
  if (command == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = rest.substr(0, command);
  const std::string_view after = rest.substr(command + kCommand.size());
  const auto colon = after.find(" :");
  if (colon == std::string_view::npos) return std::nullopt;

  TwitchChatLine out;
  out.text = after.substr(colon + 2);
  while (!out.text.empty() && (out.text.back() == '\r' || out.text.back() == '\n')) out.text.remove_suffix(1);
  std::string_view login = prefix;
  while (!login.empty() && login.front() == ':') login.remove_prefix(1);
  out.login = login.substr(0, login.find('!'));
  read_tags(out, tags);
  return out;
}

std::optional<TwitchRemoval> parse_twitch_removal(std::string_view line) {
  auto split = split_tags(line);
  if (!split) return std::nullopt;
  const auto [tags, rest] = *split;
  // ":tmi.twitch.tv CLEARMSG #channel :text" / ":tmi.twitch.tv CLEARCHAT #channel[ :login]"
  const auto command_at = rest.find(' ');
  if (command_at == std::string_view::npos) return std::nullopt;
  std::string_view command = rest.substr(command_at + 1);
  command = command.substr(0, command.find(' '));
  TwitchRemoval out;
  if (command == "CLEARMSG") {
    out.message_id = tag_value(tags, "target-msg-id");
    if (out.message_id.empty()) return std::nullopt;
    return out;
  }
  if (command != "CLEARCHAT") return std::nullopt;
  out.user_id = tag_value(tags, "target-user-id");
  return out;
}

std::string normalize_twitch_channel(std::string_view channel) {
  std::string trimmed = unicode::trim_white_space(channel);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  return unicode::to_lower_full(rest);
}

unsigned anonymous_nick_number(std::size_t channel_bytes) {
  const std::uint32_t product = static_cast<std::uint32_t>(channel_bytes) * 911u;  // wraps modulo 2^32
  return product % 800000u + 10000u;
}

}  // namespace gc::chat
