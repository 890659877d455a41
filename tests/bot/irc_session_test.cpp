// The bot against a loopback Twitch chat over wss (the test CA): login lines, PING/PONG, a command answered in
// chat, a reconnect after the server drops the connection, and an orderly stop.
#include "bot/irc_session.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "bot/bot_runner.hpp"
#include "bot_test_support.hpp"
#include "peers/scripted_peer.hpp"
#include "peers/test_pki.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::bot_test {
namespace {

using namespace std::chrono_literals;

struct EventLog {
  std::mutex mutex;
  std::vector<json::Value> events;
  void add(const json::Value& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  }
  std::vector<json::Value> copy() {
    std::lock_guard lock(mutex);
    return events;
  }
  // Waits (on the real clock: the peer is a real process) until `pred` holds for some event.
  bool wait_for(const std::function<bool(const json::Value&)>& pred, std::chrono::seconds limit = 20s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const auto& e : copy())
        if (pred(e)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

class IrcSession : public ::testing::Test {
 protected:
  void SetUp() override {
    http::set_trusted_ca_file(peers::test_pki().ca_file);
    write_text(bot::commands_json_path(tmp.path()),
               R"({"commands":[{"trigger":"hello","response":"hi {user}!"}]})");
  }
  void TearDown() override { http::set_trusted_ca_file(""); }

  std::unique_ptr<peers::PeerProcess> start_peer(const json::Value& script) {
    auto tls = peers::tls_args(peers::test_pki().server_cert, peers::test_pki().server_key);
    return peers::start_scripted_peer("twitch_irc_peer.mjs", script, tls);
  }

  bot::BotLaunch launch(std::uint16_t port) {
    bot::BotLaunch l;
    l.emit = [this](const json::Value& e) { log.add(e); };
    l.frames = &frames;
    l.irc.url = "wss://localhost:" + std::to_string(port);
    l.irc.reconnect_pause = 200ms;
    l.twitch.ensure_session = [this](const std::string& id, const fs::path&) -> Result<bot::TwitchAccount> {
      ++sessions;
      if (!signed_in) return fail("not connected to Twitch");
      return bot::TwitchAccount{id, "tok" + std::to_string(sessions.load()), "alice", "1"};
    };
    return l;
  }

  gc::test::TempDir tmp{"gc-bot-irc"};
  EventLog log;
  server::CollectingFrameSink frames;
  std::atomic<int> sessions{0};
  bool signed_in = true;
};

bool kind_is(const json::Value& e, const char* kind) { return e.value("kind", "") == kind; }

TEST_F(IrcSession, logs_in_joins_answers_and_stops_in_order) {
  auto peer = start_peer(json::Value::object());
  ASSERT_TRUE(peer);
  app::Flag stop;
  app::RunningFlag running;
  ASSERT_TRUE(running.try_start());
  std::thread bot_thread(bot::bot_thread_main, "client", bot::BotFiles::for_root(tmp.path()), stop, running,
                         launch(peer->port()));
  std::vector<std::string> login;
  for (int i = 0; i < 4; ++i) {
    auto line = peer->wait_for("line");
    ASSERT_TRUE(line);
    login.push_back((*line)["line"].get<std::string>());
  }
  EXPECT_EQ(login, (std::vector<std::string>{"CAP REQ :twitch.tv/tags twitch.tv/commands", "PASS oauth:tok2",
                                             "NICK alice", "JOIN #alice"}));
  ASSERT_TRUE(log.wait_for([](const json::Value& e) { return kind_is(e, "connected"); }));
  peer->send_line(R"({"send":"PING :tmi.twitch.tv\r\n"})");
  auto pong = peer->wait_for("line");
  ASSERT_TRUE(pong);
  EXPECT_EQ((*pong)["line"], "PONG :tmi.twitch.tv");
  peer->send_line(R"({"send":"@badges=;display-name=Bob;id=1;user-id=2 :bob!bob@bob.tmi.twitch.tv PRIVMSG #alice :!hello\r\n"})");
  auto reply = peer->wait_for("line");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["line"], "PRIVMSG #alice :hi Bob!");
  ASSERT_TRUE(log.wait_for([](const json::Value& e) { return kind_is(e, "replied"); }));
  const auto asked = std::chrono::steady_clock::now();
  stop.store(true);
  auto closed = peer->wait_for("close");
  ASSERT_TRUE(closed);
  bot_thread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s);
  EXPECT_FALSE(running.is_running());
  auto events = log.copy();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), parse(R"({"kind":"status","text":"bot authorized as alice"})"));
  EXPECT_EQ(events[1], parse(R"({"kind":"connected","login":"alice"})"));
  EXPECT_EQ(events.back(), parse(R"({"kind":"stopped"})"));
  for (const auto& e : events) EXPECT_NE(e.value("text", ""), "bot chat closed, reconnecting\u2026");
}

TEST_F(IrcSession, reconnects_after_a_drop_and_after_the_login_failure_notice) {
  auto peer = start_peer(json::Value{{"reject_logins", 1}});
  ASSERT_TRUE(peer);
  app::Flag stop;
  app::RunningFlag running;
  ASSERT_TRUE(running.try_start());
  std::thread bot_thread(bot::bot_thread_main, "client", bot::BotFiles::for_root(tmp.path()), stop, running,
                         launch(peer->port()));
  ASSERT_TRUE(log.wait_for([](const json::Value& e) {
    return e == parse(R"({"kind":"error","text":"bot: login authentication failed \u2014 reconnect Twitch"})");
  }));
  auto second = peer->wait_for([](const json::Value& e) { return e.value("event", "") == "joined" && e.value("conn", -1) == 1; });
  ASSERT_TRUE(second);
  peer->send_line(R"({"drop":true})");
  ASSERT_TRUE(log.wait_for([](const json::Value& e) { return kind_is(e, "error") && e.value("text", "") != "bot: login authentication failed \u2014 reconnect Twitch"; }));
  auto third = peer->wait_for([](const json::Value& e) { return e.value("event", "") == "joined" && e.value("conn", -1) == 2; });
  ASSERT_TRUE(third);
  peer->send_line(R"({"close":1000})");
  ASSERT_TRUE(log.wait_for([](const json::Value& e) { return e.value("text", "") == "bot chat closed, reconnecting\u2026"; }));
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) { return e.value("event", "") == "joined" && e.value("conn", -1) == 3; }));
  stop.store(true);
  bot_thread.join();
  EXPECT_EQ(log.copy().back(), parse(R"({"kind":"stopped"})"));
}

TEST_F(IrcSession, without_a_sign_in_the_dashboard_gets_exactly_one_error_and_the_flag_is_down) {
  signed_in = false;
  app::Flag stop;
  app::RunningFlag running;
  ASSERT_TRUE(running.try_start());
  auto l = launch(1);
  bool running_at_event = true;
  l.emit = [&](const json::Value& e) {
    running_at_event = running.is_running();
    log.add(e);
  };
  bot::bot_thread_main("client", bot::BotFiles::for_root(tmp.path()), stop, running, l);
  EXPECT_EQ(log.copy(), (std::vector<json::Value>{parse(
                            R"({"kind":"error","text":"Connect to Twitch first (Go Live panel) \u2014 that also authorizes the chat bot"})")}));
  EXPECT_FALSE(running_at_event);
}

// With a stored sign-in the bot waits while Twitch cannot confirm it (its token host down as glowcast starts) and
// joins once it can; a sign-in Twitch refused ends it at once, as no sign-in does.
TEST_F(IrcSession, a_stored_sign_in_twitch_cannot_confirm_yet_is_waited_for) {
  auto peer = start_peer(json::Value::object());
  ASSERT_TRUE(peer);
  const bot::BotFiles files = bot::BotFiles::for_root(tmp.path());
  write_text(files.auth_record, R"({"access_token":"tok","refresh_token":"ref"})");
  struct Case {
    const char* name;
    ErrorKind kind;
    bool joins;
  };
  for (const Case& c : {Case{"not answering", ErrorKind::other, true}, Case{"refused", ErrorKind::sign_in_refused, false},
                        Case{"no sign-in held", ErrorKind::not_found, false}}) {
    SCOPED_TRACE(c.name);
    app::Flag stop;
    app::RunningFlag running;
    ASSERT_TRUE(running.try_start());
    std::atomic<int> asked{0};
    const std::size_t logged_before = log.copy().size();
    auto l = launch(peer->port());
    l.twitch.ensure_session = [&](const std::string& id, const fs::path&) -> Result<bot::TwitchAccount> {
      if (++asked <= 3) return std::unexpected(Error(c.kind, "Twitch did not confirm the sign-in"));
      return bot::TwitchAccount{id, "tok", "alice", "1"};
    };
    std::thread bot_thread(bot::bot_thread_main, "client", files, std::ref(stop), std::ref(running), l);
    if (c.joins) {
      ASSERT_TRUE(peer->wait_for([](const json::Value& e) { return e.value("event", "") == "joined"; }));
      stop.store(true);
    }
    bot_thread.join();
    EXPECT_EQ(asked.load() > 3, c.joins);
    const auto events = log.copy();
    EXPECT_EQ(std::any_of(events.begin() + static_cast<std::ptrdiff_t>(logged_before), events.end(),
                          [](const json::Value& e) { return e.value("text", "") == "Twitch is not answering \u2014 retrying"; }),
              c.joins);
  }
}

TEST_F(IrcSession, a_silent_server_is_given_up_after_420_seconds_of_the_bots_clock) {
  auto peer = start_peer(json::Value{{"welcome", false}});
  ASSERT_TRUE(peer);
  ManualClock clock{1'700'000'000'000};
  bot::BotServices services;
  services.clock = &clock;
  app::Flag stop;
  bot::IrcOptions options;
  options.url = "wss://localhost:" + std::to_string(peer->port());
  options.read_timeout = 50ms;
  // The bot's clock runs 100 s ahead every 60 ms, so the silence limit comes within a second of real time.
  services.sink = [&](bot::BotEvent) {};
  std::thread mover([&] {
    while (!stop.load()) {
      std::this_thread::sleep_for(60ms);
      clock.advance(100s);
    }
  });
  auto ended = bot::irc_session(bot::BotIdentity{"c", "alice", bot::BotFiles::for_root(tmp.path())}, "tok", services,
                                stop, options);
  stop.store(true);
  mover.join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "no data from Twitch for 7m (half-open socket) -- reconnecting");
}

// A clock the test sets, that counts how often the session read it: once the session has read it many times
// after a setting, it has certainly weighed the silence at that time and gone on (or ended).
class WatchedClock final : public Clock {
 public:
  bot::Instant steady_now() const override {
    reads_.fetch_add(1);
    return bot::Instant(std::chrono::nanoseconds(ns_.load()));
  }
  std::int64_t unix_ms() const override { return 1'700'000'000'000 + ns_.load() / 1'000'000; }
  std::int64_t unix_ns() const override { return unix_ms() * 1'000'000; }
  void sleep_for(bot::milliseconds) const override {}
  void set(std::chrono::nanoseconds since_start) { ns_.store(kStart + since_start.count()); }
  std::uint64_t reads() const { return reads_.load(); }

 private:
  static constexpr std::int64_t kStart = 1'000'000'000'000;
  std::atomic<std::int64_t> ns_{kStart};
  mutable std::atomic<std::uint64_t> reads_{0};
};

// The silence limit is exactly 420 s of the bot's clock: a connection quiet for 419.999 s is kept, one quiet for
// 420 s is given up. The session's own reads of the clock say when it has looked.
TEST_F(IrcSession, the_silence_limit_is_420_seconds) {
  auto peer = start_peer(json::Value{{"welcome", false}});
  ASSERT_TRUE(peer);
  WatchedClock clock;
  bot::BotServices services;
  services.clock = &clock;
  services.sink = [](bot::BotEvent) {};
  app::Flag stop;
  bot::IrcOptions options;
  options.url = "wss://localhost:" + std::to_string(peer->port());
  options.read_timeout = 20ms;
  std::promise<Result<void>> result;
  auto ended = result.get_future();
  std::thread session([&] {
    result.set_value(bot::irc_session(bot::BotIdentity{"c", "alice", bot::BotFiles::for_root(tmp.path())}, "tok",
                                       services, stop, options));
  });
  struct Joiner {
    app::Flag& stop;
    std::thread& thread;
    ~Joiner() {
      stop.store(true);
      thread.join();
    }
  } joiner{stop, session};
  auto looked_again = [&] {
    const std::uint64_t from = clock.reads();
    while (clock.reads() < from + 40 && ended.wait_for(0s) != std::future_status::ready) std::this_thread::yield();
  };
  // The last thing the server says is a PING; once its PONG is back, every frame before it has been read.
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) { return e.value("event", "") == "joined"; }));
  peer->send_line(R"({"send":"PING :tmi.twitch.tv\r\n"})");
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) {
    return e.value("event", "") == "line" && e.value("line", "") == "PONG :tmi.twitch.tv";
  }));
  clock.set(419999ms);
  looked_again();
  EXPECT_NE(ended.wait_for(0s), std::future_status::ready) << "given up before 420 s of silence";
  clock.set(420s);
  looked_again();
  ASSERT_EQ(ended.wait_for(0s), std::future_status::ready) << "still connected after 420 s of silence";
  auto r = ended.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no data from Twitch for 7m (half-open socket) -- reconnecting");
}

TEST_F(IrcSession, a_certificate_from_an_unknown_authority_is_refused) {
  http::set_trusted_ca_file(peers::test_pki().other_ca_file);
  auto peer = start_peer(json::Value::object());
  ASSERT_TRUE(peer);
  app::Flag stop;
  bot::BotServices services;
  bot::IrcOptions options;
  options.url = "wss://localhost:" + std::to_string(peer->port());
  auto ended = bot::irc_session(bot::BotIdentity{"c", "alice", bot::BotFiles::for_root(tmp.path())}, "tok", services,
                                stop, options);
  ASSERT_FALSE(ended);
  EXPECT_FALSE(peer->wait_for("line", 500ms));
}

}  // namespace
}  // namespace gc::bot_test

namespace gc::bot_test {
namespace {

// Twitch's RECONNECT: the bot logs in and joins on a new connection while the old one still delivers, and closes
// the old one only once the new one is in the channel.
TEST_F(IrcSession, reconnect_joins_a_new_connection_before_the_old_one_closes) {
  auto peer = start_peer(json::Value::object());
  ASSERT_TRUE(peer);
  app::Flag stop;
  app::RunningFlag running;
  ASSERT_TRUE(running.try_start());
  std::thread bot_thread(bot::bot_thread_main, "client", bot::BotFiles::for_root(tmp.path()), stop, running,
                         launch(peer->port()));
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) { return e.value("event", "") == "joined"; }));
  peer->send_line(R"({"send":":tmi.twitch.tv RECONNECT\r\n"})");
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) { return e.value("event", "") == "joined" && e["conn"] == 1; }))
      << "the new connection joined";
  // The peer reports in order: nothing seen before that join may be the old connection's close.
  for (const auto& e : peer->unclaimed())
    EXPECT_FALSE(e.value("event", "") == "close" && e.value("conn", -1) == 0) << "the old one closed before the join";
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) { return e.value("event", "") == "close" && e["conn"] == 0; }))
      << "then the old one is closed";
  // The new connection carries the chat.
  peer->send_line(R"({"send":"@badges=;display-name=Bob;id=7;user-id=2 :bob!bob@bob.tmi.twitch.tv PRIVMSG #alice :!hello\r\n"})");
  auto reply = peer->wait_for([](const json::Value& e) {
    return e.value("event", "") == "line" && e.value("line", "") == "PRIVMSG #alice :hi Bob!";
  });
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["conn"], 1);
  stop.store(true);
  bot_thread.join();
  auto log_events = log.copy();
  EXPECT_EQ(std::count_if(log_events.begin(), log_events.end(), [](const json::Value& e) {
              return e.value("text", "") == "bot chat closed, reconnecting\u2026";
            }),
            0)
      << "a hand-over is no reconnect";
}

// Chat refusing the login is a 401 of its own: the shared sign-in is renewed once with that token.
TEST_F(IrcSession, a_refused_chat_login_renews_the_sign_in_once) {
  auto peer = start_peer(json::Value{{"reject_logins", 1}});
  ASSERT_TRUE(peer);
  app::Flag stop;
  app::RunningFlag running;
  ASSERT_TRUE(running.try_start());
  std::mutex renewed_mutex;
  std::vector<std::string> renewed;
  auto l = launch(peer->port());
  l.twitch.renew = [&](const std::string&, const std::filesystem::path&, const std::string& token) {
    std::lock_guard lock(renewed_mutex);
    renewed.push_back(token);
  };
  std::thread bot_thread(bot::bot_thread_main, "client", bot::BotFiles::for_root(tmp.path()), stop, running, l);
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) { return e.value("event", "") == "joined" && e["conn"] == 1; }));
  stop.store(true);
  bot_thread.join();
  std::lock_guard lock(renewed_mutex);
  EXPECT_EQ(renewed, (std::vector<std::string>{"tok2"})) << "the token of the refused connection, once";
}

// The bot's clock as a whole-program test moves it: 5 s at a time, one jump per wait.
class JumpingClock final : public Clock {
 public:
  bot::Instant steady_now() const override { return bot::Instant(std::chrono::milliseconds(ms_.load())); }
  std::int64_t unix_ms() const override { return 1'700'000'000'000 + ms_.load(); }
  std::int64_t unix_ns() const override { return unix_ms() * 1'000'000; }
  void sleep_for(bot::milliseconds) const override {
    ++waits_;
    ms_ += 5000;
  }
  int waits() const { return waits_.load(); }

 private:
  mutable std::atomic<std::int64_t> ms_{1'000'000};
  mutable std::atomic<int> waits_{0};
};

// The pause before chat is dialed again is 3 s of the bot's clock, however that clock moves: one 5-second jump ends
// it.
TEST_F(IrcSession, the_pause_before_dialing_again_is_measured_on_the_bots_clock) {
  auto peer = start_peer(json::Value::object());
  ASSERT_TRUE(peer);
  JumpingClock clock;
  bot::BotServices services;
  services.clock = &clock;
  services.sink = [](bot::BotEvent) {};
  services.twitch = bot::TwitchAccess{};
  services.twitch.ensure_session = [](const std::string& id, const fs::path&) -> Result<bot::TwitchAccount> {
    return bot::TwitchAccount{id, "tok", "alice", "1"};
  };
  app::Flag stop;
  bot::IrcOptions options;
  options.url = "wss://localhost:" + std::to_string(peer->port());
  options.read_timeout = 50ms;
  std::thread bot_thread(
      [&] { (void)bot::run_bot("c", bot::BotFiles::for_root(tmp.path()), services, stop, options); });
  auto joined = [](int conn) {
    return [conn](const json::Value& e) { return e.value("event", "") == "joined" && e.value("conn", -1) == conn; };
  };
  ASSERT_TRUE(peer->wait_for(joined(0)));
  peer->send_line(R"({"close":1000})");
  const bool back = peer->wait_for(joined(1)).has_value();
  const int waits = clock.waits();
  stop.store(true);
  bot_thread.join();
  ASSERT_TRUE(back) << "the bot never dialed again";
  EXPECT_EQ(waits, 1);
}

// The bot's clocks with the wall clock alone able to jump, as it does over a suspend.
class SleepingClock final : public Clock {
 public:
  bot::Instant steady_now() const override {
    ++looks_;
    return bot::Instant(std::chrono::milliseconds(mono_ms_.load()));
  }
  std::int64_t unix_ms() const override { return 1'700'000'000'000 + mono_ms_.load() + slept_ms_.load(); }
  std::int64_t unix_ns() const override { return unix_ms() * 1'000'000; }
  void sleep_for(bot::milliseconds d) const override { mono_ms_ += d.count(); }
  void advance(bot::milliseconds d) { mono_ms_ += d.count(); }
  void suspend(bot::milliseconds d) { slept_ms_ += d.count(); }
  // Until the session has looked at the clock `n` more times: it has gone round its read loop since, so what the
  // server sent before has been read.
  void wait_for_looks(int n) const {
    const std::int64_t until = looks_.load() + n;
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (looks_.load() < until && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  }

 private:
  mutable std::atomic<std::int64_t> looks_{0};
  mutable std::atomic<std::int64_t> mono_ms_{1'000'000};
  std::atomic<std::int64_t> slept_ms_{0};
};

// After a suspend the bot asks the server for a sign of life: an answer keeps the connection, silence for 30 s
// gives it up at once instead of after the 7-minute silence limit.
TEST_F(IrcSession, after_a_suspend_the_connection_must_answer_within_30_seconds) {
  auto peer = start_peer(json::Value{{"answer_pings", false}});
  ASSERT_TRUE(peer);
  SleepingClock clock;
  bot::BotServices services;
  services.clock = &clock;
  std::atomic<int> checks{0};
  services.twitch.check_now = [&](const std::string&, const std::filesystem::path&) { ++checks; };
  services.twitch.maintain = nullptr;
  services.sink = [](bot::BotEvent) {};
  app::Flag stop;
  bot::IrcOptions options;
  options.url = "wss://localhost:" + std::to_string(peer->port());
  options.read_timeout = 50ms;
  std::promise<Result<void>> result;
  std::thread session([&] {
    result.set_value(bot::irc_session(bot::BotIdentity{"c", "alice", bot::BotFiles::for_root(tmp.path())}, "tok",
                                      services, stop, options));
  });
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) { return e.value("event", "") == "joined"; }));
  clock.suspend(30min);
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) {
    return e.value("event", "") == "line" && e.value("line", "") == "PING :tmi.twitch.tv";
  }));
  peer->send_line(R"({"send":":tmi.twitch.tv PONG tmi.twitch.tv :tmi.twitch.tv\r\n"})");
  ASSERT_TRUE(peer->wait_for("sent"));
  clock.wait_for_looks(20);
  clock.advance(31s);
  EXPECT_FALSE(peer->wait_for("close", 500ms)) << "an answer keeps the connection";

  clock.suspend(30min);
  ASSERT_TRUE(peer->wait_for([](const json::Value& e) {
    return e.value("event", "") == "line" && e.value("line", "") == "PING :tmi.twitch.tv";
  }));
  clock.advance(31s);
  auto ended = result.get_future().get();
  session.join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "no answer from Twitch chat after sleep -- reconnecting");
  EXPECT_EQ(checks.load(), 2) << "the sign-in is validated after each wake";
}

}  // namespace
}  // namespace gc::bot_test
