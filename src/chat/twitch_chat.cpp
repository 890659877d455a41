/*
 * Keeps an anonymous, read-only Twitch chat connection open and posts what arrives to the frame
 * sink. run_twitch_chat fills a WsFeedLoop with callbacks for opening, joining and reading, then
 * calls run_ws_connection again after each end until stop is raised. Each text frame goes to
 * handle_twitch_frame, which splits it into IRC lines and answers, posts or ignores each one. The
 * set of seen message ids outlives the single connection.
 */
#include "chat/twitch_chat.hpp"

#include <string>
#include <utility>

#include "chat/feed_payloads.hpp"
#include "chat/irc_line.hpp"
#include "chat/twitch_irc_line.hpp"
#include "chat/ws_feed_loop.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::chat {

namespace {

// The placeholder password Twitch accepts for anonymous (justinfan) logins; not a secret.
constexpr std::string_view kAnonymousPass = "PASS SCHMOOPIIE";
// 7 minutes in milliseconds; silence_text below spells out the same figure, so change both
// together.
constexpr std::int64_t kSilenceLimitMs = 420'000;

void post_line(const TwitchChatLine& parsed, server::FrameSink& frames, listener::RecentMessageIds& seen) {
  // Tag values come escaped (IRCv3): the display name is shown as the viewer chose it.
  std::string user = unescape_tag_value(parsed.display_name);
  // The tag can be absent or empty; the login from the line's prefix then stands in.
  if (user.empty()) user = std::string(parsed.login);
  // Tested before the id is recorded, so a line that is not shown leaves no trace in `seen`.
  if (user.empty() || parsed.text.empty()) return;
  // Twitch may deliver a message twice (its documents say so); it is shown once.
  if (!seen.first_time(std::string(parsed.id))) return;
  ChatLine line;
  line.user = std::move(user);
  line.color = std::string(parsed.color);
  line.text = std::string(parsed.text);
  line.badges.reserve(parsed.badge_count);
  for (std::size_t i = 0; i < parsed.badge_count; ++i) line.badges.emplace_back(parsed.badges[i]);
  line.first = parsed.first;
  // Set only when there is an id, so a message without one is not given an empty id.
  if (!parsed.id.empty()) line.message_id = std::string(parsed.id);
  line.user_id = std::string(parsed.user_id);
  line.source_room = std::string(parsed.source_room_id);
  post_chat_message(ChatPlatform::Twitch, frames, line);
}

}  // namespace

void handle_twitch_frame(std::string_view frame, server::FrameSink& frames,
                         const std::function<void(std::string_view)>& send, listener::RecentMessageIds& seen) {
  // The first parser that accepts a line wins; lines none of them accept, such as join notices,
  // are passed over.
  for_each_irc_line(frame, [&](std::string_view line) {
    if (auto pong = irc_pong(line)) {
      send(*pong);
    } else if (auto parsed = parse_twitch_privmsg(line)) {
      post_line(*parsed, frames, seen);
    } else if (auto removed = parse_twitch_removal(line)) {
      post_chat_removal(ChatPlatform::Twitch, frames,
                        ChatRemoval{std::string(removed->message_id), std::string(removed->user_id)});
    }
    return true;
  });
}

Result<void> run_twitch_chat(std::string_view channel_text, server::FrameSink& frames, const app::Flag& stop,
                             const StatusCallback& report, const FeedSeams& seams) {
  const std::string channel = normalize_twitch_channel(channel_text);
  if (channel.empty()) return fail("no Twitch channel given");
  // A six-letter channel gives 6 * 911 + 10000, so the nick is justinfan15466.
  const std::string nick = "justinfan" + std::to_string(anonymous_nick_number(channel.size()));

  listener::RecentMessageIds seen;  // across reconnects: a line delivered on both connections shows once
  WsFeedLoop loop;
  loop.silence_limit_ms = kSilenceLimitMs;
  loop.silence_text = [](std::int64_t) { return std::string("no data for 7 min (half-open socket), reconnecting"); };
  loop.open = [](const FeedSeams&) -> Result<websocket::Connection> {
    return websocket::Connection::open(http::endpoints().twitch_chat, feed_connect_options());
  };
  // The capabilities are requested before JOIN so that messages carry their tags (id, colour,
  // badges) from the start and moderator removals are sent at all. The first send that fails ends
  // the join with its error.
  loop.join = [&](websocket::Connection& conn) -> Result<void> {
    for (const std::string& command : {std::string("CAP REQ :twitch.tv/tags twitch.tv/commands"),
                                       std::string(kAnonymousPass), "NICK " + nick, irc_safe("JOIN #" + channel)})
      GC_TRY_VOID(conn.send_text(command));
    return {};
  };
  loop.on_text = [&](websocket::Connection& conn, std::string_view text) -> Result<void> {
    // A failed PONG is not reported here.
    handle_twitch_frame(text, frames, [&](std::string_view pong) { (void)conn.send_text(pong); }, seen);
    return {};
  };

  while (!stop.load()) {
    const ConnectionEnd end = run_ws_connection(loop, stop, report, seams);
    if (end.kind == ConnectionEnd::Stopped) return {};
    if (end.kind == ConnectionEnd::Closed) {
      // A close that coincides with a stop ends quietly, without announcing a reconnect.
      if (stop.load()) return {};
      report(StatusReport{"twitch chat closed, reconnecting…"});
    } else {
      // The dashboard names the platform itself ("twitch chat: ...").
      report(ErrorReport{end_in_words(end, "Twitch chat", "twitch-chat")});
    }
    // 30 steps of 100 ms, so 3 s between connections; the pause does not grow and the number of
    // attempts has no limit.
    if (wait_steps(seams, stop, 30)) return {};
  }
  return {};
}

}  // namespace gc::chat
