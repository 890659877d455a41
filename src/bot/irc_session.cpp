#include "bot/irc_session.hpp"

#include "platform/http/endpoints.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::bot {

namespace {

class WsChatSocket final : public ChatSocket {
 public:
  explicit WsChatSocket(websocket::Connection* c) : c_(c) {}
  Result<void> send_line(std::string_view line) override { return c_->send_text(line); }
  void use(websocket::Connection* c) { c_ = c; }

 private:
  websocket::Connection* c_;
};

Result<websocket::Connection> open_chat(const IrcOptions& options) {
  const std::string url = options.url.empty() ? http::endpoints().twitch_chat : options.url;
  websocket::ConnectOptions connect;
  connect.max_redirects = 3;
  return websocket::Connection::open(url, connect);
}

Result<void> log_in(websocket::Connection& conn, const BotIdentity& identity, const std::string& access_token) {
  for (const std::string& line : {std::string("CAP REQ :twitch.tv/tags twitch.tv/commands"), "PASS oauth:" + access_token,
                                  "NICK " + identity.login, "JOIN #" + identity.login})
    GC_TRY_VOID(conn.send_text(line));
  return {};
}

// The server's echo of our own JOIN: the new connection is in the channel.
bool is_own_join(std::string_view frame, const std::string& login) {
  return frame.find(":" + login + "!" + login + "@" + login + ".tmi.twitch.tv JOIN #" + login) != std::string_view::npos;
}

// A suspend: the wall clock ran this much further than the monotonic one between two wakes.
constexpr milliseconds kSuspendGap{20'000};
// After a suspend, an answer to our PING must come this soon, else the connection is taken for dead.
constexpr seconds kWakeProbe{30};
// How long a new connection asked for by RECONNECT may take to join before the old one is kept.
constexpr seconds kHandOverLimit{30};
// After a hand-over, lines seen on both connections are dropped for this long.
constexpr seconds kRepeatWindow{10};

}  // namespace

Result<void> irc_session(const BotIdentity& identity, const std::string& access_token, const BotServices& services,
                         const app::Flag& stop, const IrcOptions& options) {
  auto conn = GC_TRY(open_chat(options));
  WsChatSocket socket(&conn);
  ChatSender chat(socket, identity.login, *services.clock, services.sink);
  GC_TRY_VOID(log_in(conn, identity, access_token));
  if (services.sink) services.sink(BotEvent::connected(identity.login));
  BotSession session(identity, services, chat);
  const Clock& clock = *services.clock;
  Instant last_data = clock.steady_now();
  std::int64_t wall_before = clock.unix_ms();
  Instant mono_before = clock.steady_now();
  std::optional<Instant> probe_until;  // after a suspend: the PING's answer is due by then

  // The RECONNECT hand-over: the new connection logs in and joins while the old one is still read.
  std::optional<websocket::Connection> next;
  Instant next_since{};
  std::vector<std::string> next_frames;  // what the new connection sent before its JOIN echo
  bool next_joined = false;

  while (true) {
    if (stop.load()) {
      (void)conn.close(0);  // a close frame without a status code
      if (next) (void)next->close(0);
      return {};
    }
    if (services.twitch.maintain) services.twitch.maintain(identity.client_id, identity.files.auth_record);
    const Instant mono = clock.steady_now();
    const std::int64_t wall = clock.unix_ms();
    if ((wall - wall_before) - std::chrono::duration_cast<milliseconds>(mono - mono_before).count() >
        kSuspendGap.count()) {
      // The machine slept: ask the server for a sign of life and validate the sign-in.
      if (services.sink) services.sink(BotEvent::status("bot: woke from sleep — checking the chat connection…"));
      if (services.twitch.check_now) services.twitch.check_now(identity.client_id, identity.files.auth_record);
      (void)chat.raw("PING :tmi.twitch.tv");
      probe_until = clock.steady_now() + kWakeProbe;
    }
    wall_before = clock.unix_ms();
    mono_before = clock.steady_now();
    if (probe_until && clock.steady_now() >= *probe_until)
      return fail("no answer from Twitch chat after sleep -- reconnecting");

    session.wake();
    if (session.reconnect_requested() && !next) {
      session.clear_reconnect_request();
      if (services.sink) services.sink(BotEvent::status("bot: Twitch asked to reconnect — joining a new connection"));
      std::string token = access_token;
      if (services.twitch.ensure_session) {
        if (auto account = services.twitch.ensure_session(identity.client_id, identity.files.auth_record))
          token = account->access_token;
      }
      if (auto opened = open_chat(options); opened && log_in(*opened, identity, token)) {
        next = std::move(*opened);
        next_since = clock.steady_now();
        next_frames.clear();
        next_joined = false;
        session.drop_repeated_ids_until(Instant::max());
      }
    }

    const auto step = next ? options.read_timeout / 2 : options.read_timeout;
    auto got = conn.read(step);
    bool old_gone = false;
    if (!got) {
      if (!next) return fail(got.error().message);
      old_gone = true;
    } else {
      switch (got->kind) {
        case websocket::ReadKind::nothing_yet:
          if (clock.steady_now() - last_data >= options.silence_limit)
            return fail("no data from Twitch for 7m (half-open socket) -- reconnecting");
          break;
        case websocket::ReadKind::text:
          last_data = clock.steady_now();
          probe_until.reset();
          GC_TRY_VOID(session.handle_frame(got->data));
          break;
        case websocket::ReadKind::closed:
          if (!next) return {};
          old_gone = true;
          break;
        default:
          // Pings are answered by the client itself; every frame counts as traffic.
          last_data = clock.steady_now();
          probe_until.reset();
          break;
      }
    }
    if (!next) continue;

    if (auto in = next->read(options.read_timeout / 2); !in) {
      next.reset();  // the new connection failed: the old one stays, if it still can
      session.drop_repeated_ids_until(clock.steady_now() + kRepeatWindow);
      if (old_gone) return fail(in.error().message);
      continue;
    } else if (in->kind == websocket::ReadKind::text) {
      if (is_own_join(in->data, identity.login)) next_joined = true;
      next_frames.push_back(std::move(in->data));
    }
    if (!next_joined && !old_gone && clock.steady_now() - next_since < kHandOverLimit) continue;
    if (!next_joined && !old_gone) {
      // Never joined: keep the old connection.
      next.reset();
      session.drop_repeated_ids_until(clock.steady_now() + kRepeatWindow);
      continue;
    }
    // The new connection is in the channel (or the old one is gone): it takes over.
    if (!old_gone) (void)conn.close(1000);
    conn = std::move(*next);
    next.reset();
    socket.use(&conn);
    last_data = clock.steady_now();
    probe_until.reset();
    if (services.sink) services.sink(BotEvent::connected(identity.login));
    for (const std::string& frame : next_frames) GC_TRY_VOID(session.handle_frame(frame));
    next_frames.clear();
    session.drop_repeated_ids_until(clock.steady_now() + kRepeatWindow);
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
        // Chat refused the token: the shared sign-in renews it once before the next connection.
        if (ended.error().kind == ErrorKind::sign_in_refused && services.twitch.renew)
          services.twitch.renew(client_id, files.auth_record, account->access_token);
      }
    }
    // Measured on the clock, so a clock that moves in jumps (a whole-program test's) ends the pause with one jump;
    // in steps, so a stop ends it early.
    const Instant resume = services.clock->steady_now() + options.reconnect_pause;
    while (!stop.load() && services.clock->steady_now() < resume) services.clock->sleep_for(options.pause_step);
  }
}

}  // namespace gc::bot
