// One EventSub connection, the reconnect loop around it, and the listener entry.
#include "listener/eventsub.hpp"

#include "listener/event_fields.hpp"
#include "listener/helix.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::listener {

namespace {

using json::Value;
using Clock = std::chrono::steady_clock;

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

// `steps` waits of 250 ms, each after a look at the stop flag. True when the stop flag was seen.
bool wait_steps(int steps, const app::Flag& stop, const ListenerOptions& options) {
  for (int i = 0; i < steps; ++i) {
    if (stop.load()) return true;
    options.sleep(std::chrono::milliseconds(250));
  }
  return false;
}

void subscribe_all(const std::string& session_id, const TwitchSession& session, const ListenerCallback& report) {
  for (const auto& entry : subscription_table()) {
    Value condition = Value::object();
    for (auto key : entry.condition) condition[std::string(key)] = session.user_id;
    Value body{{"type", entry.type},
               {"version", entry.version},
               {"condition", std::move(condition)},
               {"transport", {{"method", "websocket"}, {"session_id", session_id}}}};
    http::Request request = http::Request::post(helix_url("eventsub/subscriptions"));
    for (auto& h : helix_headers(session)) request.with_header(std::move(h.name), std::move(h.value));
    request.with_json(body);
    auto answer = twitch_http().send(request);
    Subscribed result{std::string(entry.type), "", answer.has_value()};
    if (!answer) {
      const http::HttpError& e = answer.error();
      result.detail = e.is_status() ? std::to_string(e.status()) + ": " + e.response->body : e.message;
    }
    report(std::move(result));
  }
}

void handle_notification(const Value& message, const std::string& fire_url, const ListenerCallback& report,
                         const ListenerOptions& options) {
  const std::string type = text_at(at(message, "metadata"), "subscription_type");
  const Value& payload = at(message, "payload");
  const Value event = at(payload, "event").is_object() ? at(payload, "event") : Value::object();
  if (type == "channel.raid") {
    if (auto alert = event_to_hub(type, event)) fire_event(fire_url, *alert, options);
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
    fire_event(fire_url, *alert, options);
    report(Fire{alert->event, std::move(alert->vars)});
  }
}

}  // namespace

namespace {

// One EventSub connection and what its silence bound is.
struct Link {
  websocket::Connection socket;
  Clock::time_point last_message;
  std::chrono::seconds keepalive;
};

// One read of a link: a message, nothing yet, or the server's close.
struct Incoming {
  std::optional<Value> message;
  bool closed = false;
};

Result<Incoming> read_link(Link& link, std::chrono::milliseconds step, const ListenerOptions& options) {
  auto read = GC_TRY(link.socket.read(step));
  if (read.kind == websocket::ReadKind::nothing_yet) {
    const auto silent = options.now() - link.last_message;
    if (silent > link.keepalive + options.keepalive_margin)
      return fail("no message from Twitch for " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silent).count()) + " s");
    return Incoming{};
  }
  link.last_message = options.now();
  if (read.kind == websocket::ReadKind::closed) return Incoming{std::nullopt, true};
  if (read.kind != websocket::ReadKind::text) return Incoming{};  // pings are answered by the client
  return Incoming{GC_TRY(json::json_from_text(read.data)), false};
}

void take_keepalive(Link& link, const Value& payload) {
  const Value& k = at(at(payload, "session"), "keepalive_timeout_seconds");
  if (k.is_number_unsigned() && k.get<std::uint64_t>() > 0)
    link.keepalive = std::chrono::seconds(std::min<std::uint64_t>(k.get<std::uint64_t>(), 600));
}

// What a message asks of the session: nothing more, an end, or a hand-over to the reconnect address.
struct HandOver {
  std::string address;
};
using Step = std::variant<std::monostate, SessionOutcome, HandOver>;

class SessionRun {
 public:
  SessionRun(const TwitchSession& session, const std::string& fire_url, const ListenerCallback& report,
             RecentMessageIds& recent, const ListenerOptions& options)
      : session_(session), fire_url_(fire_url), report_(report), recent_(recent), options_(options) {}

  // Every message but a hand-over's welcome. `moving`: a hand-over is under way, so a second reconnect request
  // (from the old connection) is not followed.
  Step handle(Link& link, const Value& message, bool moving) {
    const Value& metadata = at(message, "metadata");
    const std::string type = text_at(metadata, "message_type");
    const Value& payload = at(message, "payload");
    if (type == "session_welcome") {
      take_keepalive(link, payload);
      report_(Status{"session established — subscribing…"});
      subscribe_all(text_at(at(payload, "session"), "id"), session_, report_);
      if (auto started = helix_get_stream_started_at(session_)) {
        if (*started)
          report_(StreamAlreadyLive{**started});
        else
          report_(StreamOffline{});
      }
    } else if (type == "session_keepalive") {
    } else if (type == "session_reconnect") {
      if (moving) return {};
      const Value& url = at(at(payload, "session"), "reconnect_url");
      // Without an address the session cannot move: a fresh one subscribes again.
      if (!url.is_string()) return SessionOutcome{Reconnect{default_address(options_)}};
      return HandOver{url.get<std::string>()};
    } else if (type == "notification") {
      // A redelivery, or the same notification on both connections of a hand-over: handled already.
      if (recent_.first_time(text_at(metadata, "message_id"))) handle_notification(message, fire_url_, report_, options_);
    } else if (type == "revocation") {
      const std::string status = text_at(at(payload, "subscription"), "status");
      std::string sub_type = text_at(metadata, "subscription_type");
      if (!at(metadata, "subscription_type").is_string()) sub_type = "?";
      if (status == "user_removed" || status == "authorization_revoked") {
        report_(ErrorReport{"Twitch authorization revoked (" + sub_type + ") — refreshing token"});
        return SessionOutcome{TokenExpired{}};
      }
      report_(ErrorReport{"subscription revoked: " + sub_type + " (" + status + ")"});
    } else {
      report_(Status{"ignored message: " + type});
    }
    return {};
  }

 private:
  const TwitchSession& session_;
  const std::string& fire_url_;
  const ListenerCallback& report_;
  RecentMessageIds& recent_;
  const ListenerOptions& options_;
};

}  // namespace

// On a reconnect request Twitch keeps the old connection until the new one has its welcome, then closes it, and
// the subscriptions move along: both connections are read meanwhile, so nothing sent on either is lost.
Result<SessionOutcome> eventsub_session(const std::string& address, const TwitchSession& session,
                                        const std::string& fire_url, const app::Flag& stop,
                                        const ListenerCallback& report, RecentMessageIds& recent,
                                        const ListenerOptions& options) {
  Link current{GC_TRY(websocket::Connection::open(address)), options.now(), options.default_keepalive};
  report(Status{"websocket connected, waiting for welcome…"});
  SessionRun run(session, fire_url, report, recent, options);
  Clock::time_point last_token_check = current.last_message;
  std::optional<Link> next;  // the reconnect address's connection until its welcome
  bool current_open = true;

  for (;;) {
    if (stop.load()) return Stopped{};
    const Clock::time_point now = options.now();
    if (now - last_token_check >= options.token_check_every) {
      last_token_check = now;
      if (!options.token_is_valid(session.access_token)) return TokenExpired{};
    }
    const auto step = current_open && next ? options.read_step / 2 : options.read_step;
    if (current_open) {
      auto in = read_link(current, step, options);
      if (!in && !next) return std::unexpected(std::move(in.error()));
      if (!in || in->closed) {
        if (!next) return Closed{};
        current_open = false;  // the old connection of a hand-over ended: the new one carries on
      } else if (in->message) {
        Step asked = run.handle(current, *in->message, next.has_value());
        if (auto* end = std::get_if<SessionOutcome>(&asked)) return std::move(*end);
        if (auto* handover = std::get_if<HandOver>(&asked)) {
          report(Status{"reconnecting to new session…"});
          next = Link{GC_TRY(websocket::Connection::open(handover->address)), options.now(), options.default_keepalive};
        }
      }
    }
    if (!next) continue;
    auto in = GC_TRY(read_link(*next, step, options));
    if (in.closed) return Closed{};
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

Result<void> eventsub_loop(TwitchSession session, const std::filesystem::path& token_path,
                           const std::string& fire_url, const app::Flag& stop, const ListenerCallback& report,
                           const ListenerOptions& options) {
  std::string address = default_address(options);
  RecentMessageIds recent;
  while (!stop.load()) {
    auto outcome = eventsub_session(address, session, fire_url, stop, report, recent, options);
    address = default_address(options);
    if (!outcome) {
      report(ErrorReport{"eventsub error: " + outcome.error().message + " — retrying in 5s"});
      if (wait_steps(20, stop, options)) return {};
      continue;
    }
    if (auto* next = std::get_if<Reconnect>(&*outcome)) {
      report(Status{"reconnecting to new session…"});
      address = next->address;
    } else if (std::holds_alternative<Closed>(*outcome)) {
      report(Status{"connection closed, reconnecting in 3s…"});
      if (wait_steps(12, stop, options)) return {};
    } else if (std::holds_alternative<Stopped>(*outcome)) {
      return {};
    } else {
      report(Status{"Twitch token expired — refreshing…"});
      auto renewed = options.renew(session.client_id, token_path);
      if (!renewed) return fail("REAUTH: Twitch login expired: " + renewed.error().message);
      session = std::move(*renewed);
      report(Status{"Twitch token refreshed — reconnecting"});
      if (wait_steps(4, stop, options)) return {};
    }
  }
  return {};
}

Result<void> run_listener(std::string_view client_id, std::string_view hub_address,
                          const std::filesystem::path& token_path, const app::Flag& stop,
                          const ListenerCallback& report, const ListenerOptions& options) {
  const std::string fire_url = fire_address(hub_address);
  auto session = GC_TRY(device_login(client_id, token_path, stop, report, options.sign_in));
  report(Authorized{session.login});
  return eventsub_loop(std::move(session), token_path, fire_url, stop, report, options);
}

}  // namespace gc::listener
