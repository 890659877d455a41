// One EventSub connection, the reconnect loop around it, and the listener entry.
#include "listener/eventsub.hpp"

#include <algorithm>

#include "listener/event_fields.hpp"
#include "listener/backoff.hpp"
#include "listener/helix.hpp"
#include "listener/sign_in_holder.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/retry_after.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::listener {

namespace {

using json::Value;
using SteadyClock = std::chrono::steady_clock;

using fields::at;
const auto& text_at = fields::text;
const auto& int_at = fields::integer;

// The first of the named members that is a text, else "".
std::string first_text(std::initializer_list<std::pair<const Value*, std::string_view>> sources) {
  for (const auto& [object, key] : sources)
    if (const Value& m = at(*object, key); m.is_string()) return m.get<std::string>();
  return {};
}

std::string default_address(const ListenerOptions& options) {
  return options.default_address.empty() ? http::endpoints().twitch_eventsub + "/ws" : options.default_address;
}

// One subscription request, and why it is not enabled when it is not.
struct SubscribeResult {
  bool enabled = false;
  bool unauthorized = false;  // still 401 after the sign-in was renewed once
  bool passing = false;       // 429, 5xx or no answer: Twitch is asked again after the back-off
  std::string why;            // for the Twitch card
  std::chrono::milliseconds asked{0};  // the wait Twitch asked for
};

std::string twitch_message(const http::HttpError& e) {
  auto body = json::json_from_text(e.response->body);
  if (body && body->is_object()) {
    if (auto it = body->find("message"); it != body->end() && it->is_string() && !it->get<std::string>().empty())
      return it->get<std::string>();
  }
  return "status " + std::to_string(e.status());
}

// Each request carries the sign-in's current token; a 401 renews it once and the request is made again.
SubscribeResult subscribe_one(const SubscriptionType& entry, const std::string& session_id, TwitchSession& session,
                              TwitchSignIn& sign_in, const ListenerCallback& report) {
  if (!sign_in.access_token().empty()) {
    if (auto now = sign_in.current(session.client_id)) session = std::move(*now);
  }
  Value condition = Value::object();
  for (auto key : entry.condition) condition[std::string(key)] = session.user_id;
  Value body{{"type", entry.type},
             {"version", entry.version},
             {"condition", std::move(condition)},
             {"transport", {{"method", "websocket"}, {"session_id", session_id}}}};
  http::Request request = http::Request::post(helix_url("eventsub/subscriptions"));
  request.with_json(body);
  // Twitch closes a session that is not subscribed within seconds and the socket must be read meanwhile: a 429 is
  // not waited out here but asked again once its Ratelimit-Reset has passed.
  http::RetryPolicy no_wait = helix_retry_policy();
  no_wait.longest_wait = std::chrono::milliseconds(0);
  auto answer = send_with_renewal(session, request, &no_wait);
  Subscribed reported{std::string(entry.type), "", answer.has_value()};
  SubscribeResult result;
  result.enabled = answer.has_value();
  if (!answer) {
    const http::HttpError& e = answer.error();
    const int status = e.status();
    reported.detail = e.is_status() ? std::to_string(status) + ": " + e.response->body : e.message;
    result.passing = !e.is_status() || status == 429 || status >= 500;
    result.unauthorized = status == 401;
    result.asked = http::requested_wait(e, no_wait.clock->unix_ms()).value_or(std::chrono::milliseconds(0));
    if (!e.is_status()) result.why = "Twitch did not answer";
    else if (result.passing) result.why = "Twitch answered " + std::to_string(status);
    else if (status == 403 && !entry.scope.empty())
      result.why = "the sign-in lacks the scope " + std::string(entry.scope) + ": sign in again";
    else if (status == 401) result.why = "Twitch refused the sign-in";
    else result.why = "Twitch refused it: " + twitch_message(e);
  }
  report(std::move(reported));
  return result;
}

}  // namespace

void handle_notification(const Value& message, const ListenerCallback& report, const ListenerOptions& options) {
  const std::string type = text_at(at(message, "metadata"), "subscription_type");
  const Value& payload = at(message, "payload");
  const Value event = at(payload, "event").is_object() ? at(payload, "event") : Value::object();
  if (type == "channel.raid") {
    if (auto alert = event_to_hub(type, event)) fire_event(*alert, options);
    report(Raid{text_at(event, "from_broadcaster_user_name"), text_at(event, "from_broadcaster_user_login"),
                int_at(event, "viewers", 0)});
  } else if (type == "stream.online") {
    report(StreamOnline{text_at(event, "started_at")});
  } else if (type == "stream.offline") {
    report(StreamOffline{});
  } else if (type == "channel.custom_power_up_redemption.add") {
    const Value& own = at(event, "custom_power_up");
    const Value& power = own.is_object() ? own : at(event, "power_up");
    PowerUp up;
    up.user = first_text({{&event, "user_name"}, {&event, "user_login"}});
    up.text = first_text({{&event, "user_input"}, {&at(event, "message"), "text"}});
    up.title = first_text({{&power, "title"}, {&at(event, "reward"), "title"}});
    up.bits = int_at(power, "bits", int_at(event, "bits", 0));
    up.reward_id = first_text({{&power, "id"}, {&power, "reward_id"}, {&event, "reward_id"}, {&event, "id"}});
    up.raw = event;
    report(std::move(up));
  } else if (type == "channel.channel_points_custom_reward_redemption.add") {
    report(Redemption{text_at(at(event, "reward"), "title"), text_at(event, "user_name"), text_at(event, "user_input")});
  } else if (auto alert = event_to_hub(type, event)) {
    fire_event(*alert, options);
    report(Fire{alert->event, std::move(alert->vars)});
  }
}

namespace {

// One EventSub connection and what its silence bound is.
struct Link {
  websocket::Connection socket;
  SteadyClock::time_point last_message;
  std::chrono::seconds keepalive;
};

// One read of a link: a message, nothing yet, or the server's close.
struct Incoming {
  std::optional<Value> message;
  bool closed = false;
};

bool silent_too_long(const Link& link, const ListenerOptions& options) {
  return options.time().steady_now() - link.last_message > link.keepalive + options.keepalive_margin;
}

Result<Incoming> read_link(Link& link, std::chrono::milliseconds step, const ListenerOptions& options) {
  auto read = GC_TRY(link.socket.read(step));
  if (read.kind == websocket::ReadKind::nothing_yet) {
    if (silent_too_long(link, options)) {
      const auto silent = options.time().steady_now() - link.last_message;
      return fail("no message from Twitch for " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silent).count()) + " s");
    }
    return Incoming{};
  }
  link.last_message = options.time().steady_now();
  if (read.kind == websocket::ReadKind::closed) return Incoming{std::nullopt, true};
  if (read.kind != websocket::ReadKind::text) return Incoming{};  // pings are answered by the client
  return Incoming{GC_TRY(json::json_from_text(read.data)), false};
}

void take_keepalive(Link& link, const Value& payload) {
  const Value& k = at(at(payload, "session"), "keepalive_timeout_seconds");
  if (k.is_number_unsigned() && k.get<std::uint64_t>() > 0)
    link.keepalive = std::chrono::seconds(std::min<std::uint64_t>(k.get<std::uint64_t>(), 600));
}

// Tells the dashboard about the connection only when its state changes.
class LinkReporter {
 public:
  explicit LinkReporter(const ListenerOptions& options) : options_(options) {}
  void operator()(LinkState state, const std::string& text) {
    if (last_ && *last_ == state && last_text_ == text) return;
    last_ = state;
    last_text_ = text;
    if (options_.link) options_.link(state, text);
  }
  [[nodiscard]] bool connected() const { return last_ == LinkState::connected; }

 private:
  const ListenerOptions& options_;
  std::optional<LinkState> last_;
  std::string last_text_;
};

// Notices a suspend: between two looks the wall clock ran further than the monotonic one.
class WakeWatch {
 public:
  explicit WakeWatch(const ListenerOptions& options) : options_(options) { reset(); }
  void reset() {
    wall_ = options_.time().unix_ms();
    mono_ = options_.time().steady_now();
  }
  // True once after a suspend.
  bool woke() {
    const std::int64_t wall = options_.time().unix_ms();
    const SteadyClock::time_point mono = options_.time().steady_now();
    const auto mono_ms = std::chrono::duration_cast<std::chrono::milliseconds>(mono - mono_).count();
    const bool jumped = (wall - wall_) - mono_ms > std::chrono::milliseconds(options_.suspend_gap).count();
    wall_ = wall;
    mono_ = mono;
    return jumped;
  }

 private:
  const ListenerOptions& options_;
  std::int64_t wall_ = 0;
  SteadyClock::time_point mono_;
};

// What the loop keeps across connections.
struct LoopState {
  TwitchSignIn& sign_in;
  LinkReporter link;
  WakeWatch wake;
};

std::string subscriptions_text(int enabled, std::chrono::seconds keepalive) {
  return "connected — " + std::to_string(enabled) + " subscriptions enabled, keepalive every " +
         std::to_string(keepalive.count()) + "s";
}

// What a message asks of the session: nothing more, an end, or a hand-over to the reconnect address.
struct HandOver {
  std::string address;
};
using Step = std::variant<std::monostate, SessionOutcome, HandOver>;

class SessionRun {
 public:
  SessionRun(TwitchSession& session, const ListenerCallback& report, RecentMessageIds& recent,
             const ListenerOptions& options, LoopState& loop)
      : session_(session), report_(report), recent_(recent), options_(options), loop_(loop) {}

  [[nodiscard]] bool enabled() const { return enabled_ > 0; }

  // Every message but a hand-over's welcome. `moving`: a hand-over is under way, so a second reconnect request
  // (from the old connection) is not followed.
  Step handle(Link& link, const Value& message, bool moving) {
    const Value& metadata = at(message, "metadata");
    const std::string type = text_at(metadata, "message_type");
    const Value& payload = at(message, "payload");
    if (type == "session_welcome") {
      take_keepalive(link, payload);
      report_(Status{"session established — subscribing…"});
      session_id_ = text_at(at(payload, "session"), "id");
      int unauthorized = 0;
      for (const auto& entry : subscription_table())
        if (subscribe(entry)) ++unauthorized;
      if (enabled_ == 0 && unauthorized > 0) return SessionOutcome{TokenExpired{}};
      if (auto started = helix_get_stream_started_at(session_)) {
        if (*started)
          report_(StreamAlreadyLive{**started});
        else
          report_(StreamOffline{});
      }
      report_link(link);
    } else if (type == "session_keepalive") {
    } else if (type == "session_reconnect") {
      if (moving) return {};
      const Value& url = at(at(payload, "session"), "reconnect_url");
      // Without an address the session cannot move: a fresh one subscribes again.
      if (!url.is_string()) return SessionOutcome{Reconnect{default_address(options_)}};
      return HandOver{url.get<std::string>()};
    } else if (type == "notification") {
      // A redelivery, or the same notification on both connections of a hand-over: handled already.
      if (recent_.first_time(text_at(metadata, "message_id"))) handle_notification(message, report_, options_);
    } else if (type == "revocation") {
      const std::string status = text_at(at(payload, "subscription"), "status");
      std::string sub_type = text_at(metadata, "subscription_type");
      if (!at(metadata, "subscription_type").is_string()) sub_type = "?";
      if (status == "user_removed" || status == "authorization_revoked") {
        report_(ErrorReport{"Twitch authorization revoked (" + sub_type + ") — refreshing token"});
        return SessionOutcome{TokenExpired{}};
      }
      report_(ErrorReport{"subscription revoked: " + sub_type + " (" + status + ")"});
      const SubscriptionType* entry = table_entry(sub_type);
      const bool known = std::any_of(missing_.begin(), missing_.end(), [&](const Missing& m) { return m.entry == entry; });
      if (entry && !known) {
        --enabled_;
        // Twitch retired that version: the type is asked for again at once.
        const bool again = status == "version_removed";
        missing_.push_back(Missing{entry, "revoked by Twitch (" + status + ")", again, options_.time().steady_now(),
                                   Backoff(options_.random)});
        if (!again || !retry_due(link)) report_link(link);
      }
    } else {
      report_(Status{"ignored message: " + type});
    }
    return {};
  }

 private:
  TwitchSession& session_;
  const ListenerCallback& report_;
  RecentMessageIds& recent_;
  const ListenerOptions& options_;
  LoopState& loop_;
  int enabled_ = 0;
  std::string session_id_;
  // The types not enabled on this session, each with why; those that fail by themselves are asked again.
  struct Missing {
    const SubscriptionType* entry;
    std::string why;
    bool retry;
    SteadyClock::time_point due;
    Backoff backoff;
  };
  std::vector<Missing> missing_;

  static const SubscriptionType* table_entry(std::string_view type) {
    for (const auto& entry : subscription_table())
      if (entry.type == type) return &entry;
    return nullptr;
  }

  // One request; a type that is not enabled joins `missing_`. True when Twitch refused the sign-in.
  bool subscribe(const SubscriptionType& entry) {
    SubscribeResult made = subscribe_one(entry, session_id_, session_, loop_.sign_in, report_);
    if (made.enabled) {
      ++enabled_;
      return false;
    }
    Missing m{&entry, std::move(made.why), made.passing, {}, Backoff(options_.random)};
    if (m.retry) m.due = options_.time().steady_now() + std::max(m.backoff.next(), made.asked);
    missing_.push_back(std::move(m));
    return made.unauthorized;
  }

 public:
  // Asks again for every type whose back-off has passed. True when one was enabled.
  bool retry_due(const Link& link) {
    bool changed = false;
    const auto now = options_.time().steady_now();
    for (auto it = missing_.begin(); it != missing_.end();) {
      if (!it->retry || it->due > now) {
        ++it;
        continue;
      }
      SubscribeResult made = subscribe_one(*it->entry, session_id_, session_, loop_.sign_in, report_);
      if (made.enabled) {
        ++enabled_;
        it = missing_.erase(it);
        changed = true;
        continue;
      }
      it->why = std::move(made.why);
      it->retry = made.passing;
      if (it->retry) it->due = now + std::max(it->backoff.next(), made.asked);
      changed = true;
      ++it;
    }
    if (changed) report_link(link);
    return changed;
  }

  // The connection's state with the types Twitch has not enabled and why.
  void report_link(const Link& link) {
    std::string text = enabled() ? subscriptions_text(enabled_, link.keepalive)
                                 : std::string("Twitch enabled no subscription on this connection");
    if (!missing_.empty()) {
      text += " — not subscribed: ";
      for (std::size_t i = 0; i < missing_.size(); ++i) {
        if (i > 0) text += "; ";
        text += std::string(missing_[i].entry->type) + " (" + missing_[i].why +
                (missing_[i].retry ? ", asking again" : "") + ")";
      }
    }
    // A token from before glowcast asked for a scope: what it cannot do and how to mend it.
    if (const std::string lacking = missing_scopes_text(loop_.sign_in.missing_scopes()); !lacking.empty())
      text += " — " + lacking;
    loop_.link(enabled() ? LinkState::connected : LinkState::reconnecting, text);
  }
};

// The session proper; `loop` carries the sign-in, the state reports and the suspend watch.
Result<SessionOutcome> run_session(const std::string& address, TwitchSession& session, const app::Flag& stop,
                                   const ListenerCallback& report, RecentMessageIds& recent,
                                   const ListenerOptions& options, LoopState& loop) {
  Link current{GC_TRY(websocket::Connection::open(address)), options.time().steady_now(), options.default_keepalive};
  report(Status{"websocket connected, waiting for welcome…"});
  SessionRun run(session, report, recent, options, loop);
  std::optional<Link> next;  // the reconnect address's connection until its welcome
  bool current_open = true;
  bool checking = false;     // woke from a suspend: the socket must show it is alive
  auto closed = [&] { return SessionOutcome{Closed{run.enabled()}}; };

  for (;;) {
    if (stop.load()) return Stopped{};
    loop.sign_in.maintain(session.client_id);
    if (loop.wake.woke()) {
      // The socket may have died while the machine slept: a message must come within its keepalive window.
      current.last_message = options.time().steady_now();
      checking = true;
      report(Status{"woke from sleep — checking the Twitch connection…"});
      loop.link(LinkState::reconnecting, "checking the connection after sleep");
      (void)loop.sign_in.check_now(session.client_id);
      loop.wake.reset();
    }
    if (current_open && !checking) run.retry_due(current);
    const auto step = current_open && next ? options.read_step / 2 : options.read_step;
    if (current_open) {
      auto in = read_link(current, step, options);
      if (!in && !next) return std::unexpected(std::move(in.error()));
      if (!in || in->closed) {
        if (!next) return closed();
        current_open = false;  // the old connection of a hand-over ended: the new one carries on
      } else if (in->message) {
        if (checking && run.enabled()) {
          checking = false;
          run.report_link(current);
        }
        Step asked = run.handle(current, *in->message, next.has_value());
        if (auto* end = std::get_if<SessionOutcome>(&asked)) return std::move(*end);
        if (auto* handover = std::get_if<HandOver>(&asked)) {
          report(Status{"reconnecting to new session…"});
          next = Link{GC_TRY(websocket::Connection::open(handover->address)), options.time().steady_now(), options.default_keepalive};
        }
      }
    }
    if (!next) continue;
    auto in = GC_TRY(read_link(*next, step, options));
    if (in.closed) return closed();
    if (!in.message) continue;
    if (text_at(at(*in.message, "metadata"), "message_type") != "session_welcome") {
      Step asked = run.handle(*next, *in.message, true);
      if (auto* end = std::get_if<SessionOutcome>(&asked)) return std::move(*end);
      continue;
    }
    take_keepalive(*next, at(*in.message, "payload"));
    if (current_open) (void)current.socket.close();
    current = std::move(*next);
    next.reset();
    current_open = true;
    report(Status{"session moved — subscriptions kept"});
  }
}

// `wait` in 250 ms steps with the stop check, keeping the sign-in's checks going meanwhile. True on a stop.
bool wait_for(std::chrono::milliseconds wait, const app::Flag& stop, const ListenerOptions& options,
              LoopState& loop, const std::string& client_id) {
  const int steps = static_cast<int>((wait.count() + 249) / 250);
  for (int i = 0; i < steps; ++i) {
    if (stop.load()) return true;
    if (i % 4 == 0) loop.sign_in.maintain(client_id);
    options.time().sleep_for(std::chrono::milliseconds(250));
  }
  loop.wake.reset();  // a long wait is no suspend
  return false;
}

std::string seconds_text(std::chrono::milliseconds wait) { return std::to_string(whole_seconds(wait)) + "s"; }

}  // namespace

std::string_view link_state_word(LinkState state) {
  switch (state) {
    case LinkState::connected: return "connected";
    case LinkState::reconnecting: return "reconnecting";
    case LinkState::sign_in_again: return "sign in again";
  }
  return "reconnecting";
}

Result<SessionOutcome> eventsub_session(const std::string& address, TwitchSession& session,
                                        const std::filesystem::path& token_path, const app::Flag& stop,
                                        const ListenerCallback& report, RecentMessageIds& recent,
                                        const ListenerOptions& options) {
  LoopState loop{twitch_sign_in(token_path), LinkReporter(options), WakeWatch(options)};
  return run_session(address, session, stop, report, recent, options, loop);
}

Result<void> eventsub_loop(TwitchSession session, const std::filesystem::path& token_path, const app::Flag& stop,
                           const ListenerCallback& report, const ListenerOptions& options) {
  LoopState loop{twitch_sign_in(token_path), LinkReporter(options), WakeWatch(options)};
  Backoff backoff(options.random);
  std::string address = default_address(options);
  RecentMessageIds recent;
  bool renewing = false;  // the token was refused: no connection until the sign-in is renewed
  auto sign_in_again = [&](const std::string& error) -> Result<void> {
    loop.link(LinkState::sign_in_again, "Twitch refused the saved sign-in — sign in again");
    return fail(ErrorKind::sign_in_refused, "REAUTH: Twitch login expired: " + error);
  };

  while (!stop.load()) {
    if (renewing) {
      report(Status{"Twitch token expired — refreshing…"});
      auto renewed = loop.sign_in.renew(session.client_id, session.access_token);
      if (!renewed) {
        if (loop.sign_in.state() != SignInState::retrying) return sign_in_again(renewed.error().message);
        // The sign-in's own back-off says when Twitch is asked again.
        const auto wait = std::max(loop.sign_in.retry_in(), std::chrono::milliseconds(250));
        loop.link(LinkState::reconnecting, "renewing the Twitch sign-in: " + renewed.error().message);
        report(ErrorReport{"Twitch token not renewed yet: " + renewed.error().message + " — retrying in " +
                           seconds_text(wait)});
        if (wait_for(wait, stop, options, loop, session.client_id)) return {};
        continue;
      }
      renewing = false;
      session = std::move(*renewed);
      report(Status{"Twitch token refreshed — reconnecting"});
      if (wait_for(std::chrono::seconds(1), stop, options, loop, session.client_id)) return {};
      continue;
    }
    // Every connection starts from the sign-in's current token, whoever renewed it.
    if (!loop.sign_in.access_token().empty()) {
      if (auto now = loop.sign_in.current(session.client_id)) session = std::move(*now);
    }
    auto outcome = run_session(address, session, stop, report, recent, options, loop);
    address = default_address(options);
    if (loop.link.connected()) backoff.reset();
    if (!outcome) {
      const auto wait = backoff.next();
      loop.link(LinkState::reconnecting, "connection lost: " + outcome.error().message);
      report(ErrorReport{"eventsub error: " + outcome.error().message + " — retrying in " + seconds_text(wait)});
      if (wait_for(wait, stop, options, loop, session.client_id)) return {};
      continue;
    }
    if (auto* next = std::get_if<Reconnect>(&*outcome)) {
      report(Status{"reconnecting to new session…"});
      address = next->address;
    } else if (auto* closed = std::get_if<Closed>(&*outcome)) {
      // A healthy session closed by Twitch comes back after 3 s; one that never got going backs off.
      const auto wait = closed->was_connected ? std::chrono::milliseconds(3000) : backoff.next();
      loop.link(LinkState::reconnecting, "Twitch closed the connection");
      report(Status{"connection closed, reconnecting in " + seconds_text(wait) + "…"});
      if (wait_for(wait, stop, options, loop, session.client_id)) return {};
    } else if (std::holds_alternative<Stopped>(*outcome)) {
      return {};
    } else {
      loop.link(LinkState::reconnecting, "renewing the Twitch sign-in");
      renewing = true;
    }
  }
  return {};
}

Result<void> run_listener(std::string_view client_id, const std::filesystem::path& token_path, const app::Flag& stop,
                          const ListenerCallback& report, const ListenerOptions& options) {
  auto session = GC_TRY(device_login(client_id, token_path, stop, report, options.sign_in));
  report(Authorized{session.login});
  return eventsub_loop(std::move(session), token_path, stop, report, options);
}

}  // namespace gc::listener
