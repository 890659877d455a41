#include "bot/irc_session.hpp"

#include <variant>
#include <vector>

#include "chat/ws_feed_loop.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::bot {

namespace {

// The connection the chat feed loop is reading at the moment; every line the bot sends is written from one of its
// hooks.
class WsChatSocket final : public ChatSocket {
 public:
  Result<void> send_line(std::string_view line) override {
    if (!c_) return fail("not connected to Twitch chat");
    return c_->send_text(line);
  }
  void use(websocket::Connection* c) { c_ = c; }

 private:
  websocket::Connection* c_ = nullptr;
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
  const Clock& clock = *services.clock;
  WsChatSocket socket;
  ChatSender chat(socket, identity.login, clock, services.sink);
  std::optional<BotSession> session;  // made once the first connection is logged in
  std::int64_t wall_before = 0;
  Instant mono_before{};
  std::optional<Instant> probe_until;  // after a suspend: the PING's answer is due by then

  // The RECONNECT hand-over: the new connection logs in and joins while the old one is still read.
  std::optional<websocket::Connection> next;
  Instant next_since{};
  std::vector<std::string> next_frames;  // what the new connection sent before its JOIN echo
  bool next_joined = false;
  bool took_over = false;  // the connection being read is the new one; its early frames are still to handle
  std::vector<std::string> early_frames;

  chat::WsFeedLoop loop;
  loop.monotonic = true;  // a suspend is the wake probe's to judge
  // Given up at the limit itself: the loop ends a connection once the silence is longer than its limit.
  loop.silence_limit_ms = std::chrono::duration_cast<milliseconds>(options.silence_limit).count() - 1;
  loop.silence_text = [](std::int64_t) { return std::string("no data from Twitch for 7m (half-open socket) -- reconnecting"); };
  loop.stop_close_code = 0;  // a close frame without a status code
  loop.open = [&](const chat::FeedSeams&) { return open_chat(options); };
  loop.join = [&](websocket::Connection& conn) -> Result<void> {
    GC_TRY_VOID(log_in(conn, identity, access_token));
    socket.use(&conn);
    if (!session) session.emplace(identity, services, chat);
    wall_before = clock.unix_ms();
    mono_before = clock.steady_now();
    return {};
  };
  loop.before_read = [&](websocket::Connection& conn) -> Result<void> {
    socket.use(&conn);
    if (took_over) {
      took_over = false;
      for (const std::string& frame : early_frames) GC_TRY_VOID(session->handle_frame(frame));
      early_frames.clear();
      session->drop_repeated_ids_until(clock.steady_now() + kRepeatWindow);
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

    session->wake();
    if (session->reconnect_requested() && !next) {
      session->clear_reconnect_request();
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
        session->drop_repeated_ids_until(Instant::max());
      }
    }
    if (!next) return {};
    if (auto in = next->read(options.read_timeout / 2); !in) {
      next.reset();  // the new connection failed: the old one stays
      session->drop_repeated_ids_until(clock.steady_now() + kRepeatWindow);
      return {};
    } else if (in->kind == websocket::ReadKind::text) {
      if (is_own_join(in->data, identity.login)) next_joined = true;
      next_frames.push_back(std::move(in->data));
    }
    if (!next_joined && clock.steady_now() - next_since >= kHandOverLimit) {
      // Never joined: keep the old connection.
      next.reset();
      session->drop_repeated_ids_until(clock.steady_now() + kRepeatWindow);
    }
    return {};
  };
  // While a new connection is brought in, the old one is read for half the read time-out, the new one for the rest.
  loop.wake_at = [&]() -> std::optional<std::int64_t> {
    if (!next) return std::nullopt;
    return std::chrono::duration_cast<milliseconds>(clock.steady_now().time_since_epoch() + options.read_timeout / 2)
        .count();
  };
  loop.on_frame = [&] { probe_until.reset(); };  // every frame is a sign of life
  loop.on_text = [&](websocket::Connection& conn, std::string_view frame) -> Result<void> {
    socket.use(&conn);
    return session->handle_frame(frame);
  };
  // The new connection is in the channel: the old one is closed and the new one read from here on.
  loop.replaced = [&] { return next && next_joined; };

  chat::FeedSeams seams;
  seams.clock = services.clock;
  seams.read_timeout = options.read_timeout;
  const chat::StatusCallback report = [&](const chat::ChatStatus& status) {
    if (std::holds_alternative<chat::ConnectedReport>(status) && services.sink)
      services.sink(BotEvent::connected(identity.login));
  };

  chat::ConnectionEnd end = chat::run_ws_connection(loop, stop, report, seams);
  // A new connection takes over once it joined, or at once when the old one is lost or closed before that.
  while (next && (end.kind == chat::ConnectionEnd::Replaced || end.kind == chat::ConnectionEnd::Closed ||
                  (end.kind == chat::ConnectionEnd::Failed && end.technical == chat::ConnectionEnd::lost))) {
    websocket::Connection taking = std::move(*next);
    next.reset();
    early_frames = std::move(next_frames);
    next_frames.clear();
    took_over = true;
    probe_until.reset();
    end = chat::run_ws_connection(loop, std::move(taking), stop, report, seams);
  }
  socket.use(nullptr);
  if (next && end.kind == chat::ConnectionEnd::Stopped) (void)next->close(0);
  if (end.kind == chat::ConnectionEnd::Failed) return fail(end.error_kind, end.error);
  return {};
}

Result<void> run_bot(const std::string& client_id, const BotFiles& files, const BotServices& services,
                     const app::Flag& stop, const IrcOptions& options) {
  auto send = [&](BotEvent e) {
    if (services.sink) services.sink(std::move(e));
  };
  // Measured on the clock, so a clock that moves in jumps (a whole-program test's) ends the pause with one jump;
  // in steps, so a stop ends it early.
  const auto pause = [&] {
    const Instant resume = services.clock->steady_now() + options.reconnect_pause;
    while (!stop.load() && services.clock->steady_now() < resume) services.clock->sleep_for(options.pause_step);
  };
  auto first = services.twitch.ensure_session(client_id, files.auth_record);
  // A stored sign-in that Twitch has not confirmed yet (its token host down as glowcast starts) is waited for, as the
  // listener waits for it; only no sign-in at all, or one Twitch refused, ends the bot.
  const auto confirmable = [&](const Error& e) {
    return e.kind != ErrorKind::sign_in_refused && e.kind != ErrorKind::not_found &&
           std::filesystem::exists(files.auth_record);
  };
  while (!first && confirmable(first.error())) {
    send(BotEvent::status("Twitch is not answering \u2014 retrying"));
    pause();
    if (stop.load()) return {};
    first = services.twitch.ensure_session(client_id, files.auth_record);
  }
  if (!first) return fail("Connect to Twitch first (Go Live panel) \u2014 that also authorizes the chat bot");
  const std::string login = first->login;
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
    pause();
  }
}

}  // namespace gc::bot
