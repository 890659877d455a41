#pragma once
// One line of Twitch IRC with tags, read as a chat message with the shared reader (irc_line.hpp). Works on views
// into the line: nothing is copied until the caller keeps a field. Tag values are taken as they stand (the feed
// decodes the display name's escapes when it keeps it); a key given twice
// keeps its later value, badges keep growing. Badge names are compared exactly against the names passed on.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gc::chat {

struct TwitchChatLine {
  std::string_view id;
  std::string_view color;
  std::string_view display_name;
  std::string_view login;
  std::string_view text;
  std::string_view user_id;
  std::string_view room_id;
  // Shared chat: the channel the message was sent in, when that is another one than `room_id`.
  std::string_view source_room_id;
  std::array<std::string_view, 8> badges{};  // at most the eight names passed on, each once, in arrival order
  std::size_t badge_count = 0;
  bool first = false;

  // The display name when it is not empty, else the login.
  [[nodiscard]] std::string_view user() const { return display_name.empty() ? login : display_name; }
};

// The badge names the chat feed passes on; every other badge is dropped.
inline constexpr std::array<std::string_view, 8> kTwitchChatBadges = {
    "vip", "staff", "admin", "founder", "moderator", "subscriber", "broadcaster", "artist-badge"};

// A PRIVMSG line as a chat message; nothing for every other command or a line without " :" after the command.
// The text may be empty; the caller drops lines without a user or text.
[[nodiscard]] std::optional<TwitchChatLine> parse_twitch_privmsg(std::string_view line);

// What a moderator took out of chat: one message (CLEARMSG with `target-msg-id`), one viewer's lines (CLEARCHAT with
// `target-user-id`) or every line (CLEARCHAT alone). Views into the line.
struct TwitchRemoval {
  std::string_view message_id;
  std::string_view user_id;
};
// A CLEARMSG or CLEARCHAT line; nothing for every other command and for a CLEARMSG without its message id.
[[nodiscard]] std::optional<TwitchRemoval> parse_twitch_removal(std::string_view line);

// The normalised channel: trimmed, every leading "#" removed, lower-cased (ASCII).
[[nodiscard]] std::string normalize_twitch_channel(std::string_view channel);
// The number of the anonymous nick "justinfan<n>" for a normalised channel of that many bytes.
[[nodiscard]] unsigned anonymous_nick_number(std::size_t channel_bytes);

}  // namespace gc::chat
