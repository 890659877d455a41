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

Result<SessionOutcome> eventsub_session(const std::string& address, const TwitchSession& session,
                                        const std::string& fire_url, const app::Flag& stop,
                                        const ListenerCallback& report, RecentMessageIds& recent,
                                        const ListenerOptions& options) {
  auto socket = GC_TRY(websocket::Connection::open(address));
  report(Status{"websocket connected, waiting for welcome…"});
  Clock::time_point last_token_check = options.now();
  Clock::time_point last_message = last_token_check;
  std::chrono::seconds keepalive = options.default_keepalive;

  for (;;) {
    if (stop.load()) return Stopped{};
    const Clock::time_point now = options.now();
    if (now - last_token_check >= options.token_check_every) {
      last_token_check = now;
      if (!options.token_is_valid(session.access_token)) return TokenExpired{};
    }
    auto read = GC_TRY(socket.read(options.read_step));
    if (read.kind == websocket::ReadKind::nothing_yet) {
      const auto silent = options.now() - last_message;
      if (silent > keepalive + options.keepalive_margin)
        return fail("no message from Twitch for " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silent).count()) + " s");
      continue;
    }
    last_message = options.now();
    if (read.kind == websocket::ReadKind::closed) return Closed{};
    if (read.kind != websocket::ReadKind::text) continue;  // pings are answered by the client; pongs, binary ignored

    const Value message = GC_TRY(json::json_from_text(read.data));
    const Value& metadata = at(message, "metadata");
    const std::string type = text_at(metadata, "message_type");
    const Value& payload = at(message, "payload");
    if (type == "session_welcome") {
      const Value& s = at(payload, "session");
      if (const Value& k = at(s, "keepalive_timeout_seconds"); k.is_number_unsigned() && k.get<std::uint64_t>() > 0)
        keepalive = std::chrono::seconds(std::min<std::uint64_t>(k.get<std::uint64_t>(), 600));
      report(Status{"session established — subscribing…"});
      subscribe_all(text_at(s, "id"), session, report);
      if (auto started = helix_get_stream_started_at(session)) {
        if (*started)
          report(StreamAlreadyLive{**started});
        else
          report(StreamOffline{});
      }
    } else if (type == "session_keepalive") {
    } else if (type == "session_reconnect") {
      const Value& url = at(at(payload, "session"), "reconnect_url");
      return Reconnect{url.is_string() ? url.get<std::string>() : default_address(options)};
    } else if (type == "notification") {
      if (!recent.first_time(text_at(metadata, "message_id"))) continue;  // a redelivery: handled already
      handle_notification(message, fire_url, report, options);
    } else if (type == "revocation") {
      const std::string status = text_at(at(payload, "subscription"), "status");
      std::string sub_type = text_at(metadata, "subscription_type");
      if (!at(metadata, "subscription_type").is_string()) sub_type = "?";
      if (status == "user_removed" || status == "authorization_revoked") {
        report(ErrorReport{"Twitch authorization revoked (" + sub_type + ") — refreshing token"});
        return TokenExpired{};
      }
      report(ErrorReport{"subscription revoked: " + sub_type + " (" + status + ")"});
    } else {
      report(Status{"ignored message: " + type});
    }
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
