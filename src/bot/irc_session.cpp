#include "bot/irc_session.hpp"

#include "platform/http/endpoints.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::bot {

namespace {

class WsChatSocket final : public ChatSocket {
 public:
  explicit WsChatSocket(websocket::Connection& c) : c_(c) {}
  Result<void> send_line(std::string_view line) override { return c_.send_text(line); }

 private:
  websocket::Connection& c_;
};

}  // namespace

Result<void> irc_session(const BotIdentity& identity, const std::string& access_token, const BotServices& services,
                         const app::Flag& stop, const IrcOptions& options) {
  const std::string url = options.url.empty() ? http::endpoints().twitch_chat : options.url;
  websocket::ConnectOptions connect;
  connect.max_redirects = 3;
  auto conn = GC_TRY(websocket::Connection::open(url, connect));
  WsChatSocket socket(conn);
  ChatSender chat(socket, identity.login, *services.clock, services.sink);
  GC_TRY_VOID(chat.raw("CAP REQ :twitch.tv/tags twitch.tv/commands"));
  GC_TRY_VOID(chat.raw("PASS oauth:" + access_token));
  GC_TRY_VOID(chat.raw("NICK " + identity.login));
  GC_TRY_VOID(chat.raw("JOIN #" + identity.login));
  if (services.sink) services.sink(BotEvent::connected(identity.login));
  BotSession session(identity, services, chat);
  Instant last_data = services.clock->now();
  while (true) {
    if (stop.load()) {
      (void)conn.close(0);  // a close frame without a status code
      return {};
    }
    session.wake();
    auto got = conn.read(options.read_timeout);
    if (!got) return fail(got.error().message);
    switch (got->kind) {
      case websocket::ReadKind::nothing_yet:
        if (services.clock->now() - last_data >= options.silence_limit)
          return fail("no data from Twitch for 7m (half-open socket) -- reconnecting");
        break;
      case websocket::ReadKind::text:
        last_data = services.clock->now();
        GC_TRY_VOID(session.handle_frame(got->data));
        break;
      case websocket::ReadKind::closed:
        return {};
      default:
        // Pings are answered by the client itself; every frame counts as traffic.
        last_data = services.clock->now();
        break;
    }
  }
}

Result<void> run_bot(const std::string& client_id, const BotFiles& files, const BotServices& services,
                     const app::Flag& stop, const IrcOptions& options) {
  auto first = services.twitch.ensure_session(client_id, files.auth_record);
  if (!first) return fail("Connect to Twitch first (Go Live panel) \u2014 that also authorizes the chat bot");
  const std::string login = first->login;
  auto send = [&](BotEvent e) {
    if (services.sink) services.sink(std::move(e));
  };
  send(BotEvent::status("bot authorized as " + login));
  const BotIdentity identity{client_id, login, files};
  while (true) {
    if (stop.load()) return {};
    auto account = services.twitch.ensure_session(client_id, files.auth_record);
    if (!account) {
      send(BotEvent::error("bot token unavailable: " + account.error().message));
    } else {
      auto ended = irc_session(identity, account->access_token, services, stop, options);
      if (ended) {
        if (stop.load()) return {};
        send(BotEvent::status("bot chat closed, reconnecting\u2026"));
      } else {
        send(BotEvent::error("bot: " + ended.error().message));
      }
    }
    const int steps = static_cast<int>(options.reconnect_pause / options.pause_step);
    for (int i = 0; i < steps && !stop.load(); ++i) services.clock->sleep(options.pause_step);
  }
}

}  // namespace gc::bot
