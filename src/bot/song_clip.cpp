// Song requests (queued by the song overlay through the hub) and the clip command.
#include "bot/bot_session.hpp"
#include "base/white_space.hpp"
#include "bot/chat_text.hpp"
#include "listener/helix.hpp"

namespace gc::bot {

namespace {

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_video_id(std::string_view s) {
  if (s.size() != 11) return false;
  for (char c : s)
    if (!is_id_char(c)) return false;
  return true;
}

}  // namespace

std::optional<std::string> parse_youtube_video_id(std::string_view text) {
  const std::string_view s = unicode::trim(text);
  if (is_video_id(s)) return std::string(s);
  struct Marker {
    std::string_view marker, stops;
  };
  for (const Marker& m : {Marker{"youtu.be/", "?&/"}, Marker{"v=", "&"}, Marker{"/shorts/", "?&/"},
                          Marker{"/embed/", "?&/"}}) {
    std::size_t at = s.find(m.marker);
    if (at == std::string_view::npos) continue;
    std::string_view piece = s.substr(at + m.marker.size());
    // Cuts at a second occurrence of the same marker, as when a link was pasted twice in a row.
    // When find has no match, npos as the length keeps the whole piece.
    piece = piece.substr(0, piece.find(m.marker));
    piece = piece.substr(0, piece.find_first_of(m.stops));
    if (is_video_id(piece)) return std::string(piece);
  }
  return std::nullopt;
}

std::string error_first_line(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  // The sizes differ only when a newline was found, so a carriage return is dropped only as part
  // of a line ending.
  if (first.size() != text.size() && first.ends_with('\r')) first.remove_suffix(1);
  return cut_chars(first, 60);
}

// True means the word was handled here and answered. False leaves it to the caller, which is also
// what happens when an unprivileged viewer types one of the queue controls: no reply is sent from
// here.
bool BotSession::run_song_request(const model::CommandSet& set, const std::string& prefix, const std::string& word,
                                  const ChatLine& line) {
  auto song = [&](const char* action, const std::string& id) {
    post(json::Value{{"action", action}, {"by", line.user}, {"id", id}, {"t", "song"}});
  };
  if (word == command_key(set.song_requests.command, "!sr", prefix)) {
    auto id = parse_youtube_video_id(command_args(line.text, prefix));
    if (!id) {
      chat_.privmsg("Send a YouTube link, e.g. !sr https://youtu.be/\u2026");
    } else {
      song("add", *id);
      chat_.privmsg("\U0001F3B5 Added to the queue, " + line.user + "!");
    }
    emit(BotEvent::replied("songrequest"));
    return true;
  }
  if (!line.privileged) return false;
  if (word == "songclear") {
    song("clear", "");
    chat_.privmsg("\U0001F9F9 Cleared the song queue.");
    emit(BotEvent::replied("songclear"));
    return true;
  }
  if (word == "songskip" || word == "skip") {
    song("skip", "");
    chat_.privmsg("\u23ED\uFE0F Skipped.");
    emit(BotEvent::replied("songskip"));
    return true;
  }
  return false;
}

// Chat sees a fixed reason only: error texts can carry hosts, server answers or file paths. The texts of "no
// sign-in" and "off-air" are fixed already and tell viewers what is wrong, so they stay.
std::string clip_chat_reason(bool signed_in, std::string_view error) {
  if (error == kNotConnectedText || error == listener::kNoClipText) return error_first_line(error);
  return signed_in ? "Twitch clip request failed" : "Twitch sign-in failed";
}

void BotSession::run_clip(const model::Clips& clips, const ChatLine& line) {
  const Instant t = now();
  if (cooldowns_.refused("__clip", clips.cooldown == 0 ? 30 : clips.cooldown, t)) return;
  // Recorded before the sign-in is tried, so failed attempts use up the cooldown too and can't be
  // repeated in a burst. A setting of 0 counts as 30.
  cooldowns_.record("__clip", t);
  std::string reply = unicode::trim(clips.reply).empty() ? std::string("\U0001F4CE Clip by {user}! {url}") : clips.reply;
  // The name is filled in now, while the chat line is at hand; {url} stays in the text until
  // tell_clip knows the address.
  reply = replace_all(std::move(reply), "{user}", line.user);
  auto account = services_.twitch.ensure_session(identity_.client_id, identity_.files.auth_record);
  if (!account) {
    tell_clip(false, std::unexpected(account.error()), reply);
    return;
  }
  // Twitch makes a clip some seconds after it is asked for: the wait runs off the reading thread.
  run_off_thread(services_.twitch.run_clip, [create = services_.twitch.create_clip, account = *account, reply]() -> Outcome {
    Result<std::string> made = create(account);
    return [made, reply](BotSession& s) { s.tell_clip(true, made, reply); };
  });
}

// Failed sign-ins and finished clip requests both end here. Chat gets the reduced reason, while
// the error event carries the full text.
void BotSession::tell_clip(bool signed_in, const Result<std::string>& made, const std::string& reply) {
  if (!made) {
    chat_.privmsg("Couldn't clip right now (" + clip_chat_reason(signed_in, made.error().message) + ").");
    emit(BotEvent::error("clip: " + made.error().message));
    return;
  }
  chat_.privmsg(replace_all(reply, "{url}", *made));
  emit(BotEvent::clip(*made));
}

}  // namespace gc::bot
