/*
 * Reads a Kick channel's chat over its Pusher socket and posts lines, removals and alerts to the
 * frame sink. run_kick_chat finds the chatroom id, by look-up or from the caller, and then gives
 * run_ws_connection a set of callbacks: open, join, keep-alive and text. Each text goes through
 * handle_kick_frame, which posts what it can read and returns what concerns the connection itself,
 * a subscription or an error. The outer loop waits and reconnects until the stop flag is seen or
 * Pusher gives a final error.
 */
#include "chat/kick_chat.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "base/unicode.hpp"
#include "chat/feed_payloads.hpp"
#include "chat/json_fields.hpp"
#include "chat/ws_feed_loop.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::chat {

namespace {

constexpr std::string_view kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36";
// Kick's public Pusher application (its key is a setting), protocol 7.
constexpr std::string_view kPusherQuery = "?protocol=7&client=js&version=8.4.0&flash=false";
// Three keep-alive intervals long, so a quiet chat has had pings sent before the limit is reached.
// The silence text in run_kick_chat spells out 180s by hand and has to change with this value.
constexpr std::int64_t kSilenceLimitMs = 180'000;
constexpr std::int64_t kKeepAliveMs = 60'000;

// Maps a badge type of Kick to the word put in a chat line. Types absent from the table are
// dropped, and two types may share a word.
struct BadgeWord {
  std::string_view type;
  std::string_view word;
};
constexpr std::array<BadgeWord, 6> kBadgeWords = {{{"broadcaster", "broadcaster"},
                                                   {"moderator", "moderator"},
                                                   {"vip", "vip"},
                                                   {"subscriber", "subscriber"},
                                                   {"founder", "founder"},
                                                   {"og", "founder"}}};

Result<json::Value> fetch_channel(std::string_view slug) {
  const std::string url = http::endpoints().kick_web + "/api/v2/channels/" + std::string(slug);
  const http::Client client;
  auto answer = client.send(http::Request::get(url)
                                .with_header("User-Agent", std::string(kBrowserAgent))
                                .with_header("Accept", "application/json"));
  if (!answer) {
    // The error's message ends up in the reconnecting status of run_kick_chat, so the two expected
    // refusals get a readable text of their own.
    if (answer.error().status() == 404) return fail("no such Kick channel: " + std::string(slug));
    if (answer.error().status() == 403) return fail(std::string(kKickLookupRefused));
    return fail(answer.error().message);
  }
  return json::json_from_text(answer->body);
}

// Missing and wrongly typed members both read as "", so callers need only test for emptiness.
std::string string_at(const json::Value& v, std::string_view key) { return string_member(v, key).value_or(""); }

// The first path ("key" or "outer.inner") whose value is a non-empty string.
std::optional<std::string> first_string_at(const json::Value& data, std::initializer_list<std::string_view> paths) {
  for (std::string_view path : paths) {
    const json::Value* v = nullptr;
    // Splits at the first dot only, so a path reaches one level down: "user.username" is member
    // "username" of member "user". An empty or non-string value moves on to the next path.
    if (auto dot = path.find('.'); dot != std::string_view::npos) {
      if (const json::Value* outer = member(data, path.substr(0, dot))) v = member(*outer, path.substr(dot + 1));
    } else {
      v = member(data, path);
    }
    if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  }
  return std::nullopt;
}

// The first of `keys` that is present in the object.
const json::Value* first_present(const json::Value& data, std::initializer_list<std::string_view> keys) {
  // Presence decides, not type: a key holding null is still returned, and the caller judges the
  // value.
  for (std::string_view key : keys)
    if (const json::Value* v = member(data, key)) return v;
  return nullptr;
}

// The event's data: a string member is parsed as JSON; any other value is used as it is.
std::optional<json::Value> pusher_event_data(const json::Value& message) {
  const json::Value* data = member(message, "data");
  if (!data) return std::nullopt;
  // An object is copied as it stands; text is decoded once more, since an event may carry its data
  // as JSON inside a string.
  if (!data->is_string()) return *data;
  auto parsed = json::json_from_text(data->get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

json::Value alert_vars(std::uint64_t amount, std::string name) {
  json::Value vars = json::Value::object();
  vars["amount"] = amount;
  vars["name"] = std::move(name);
  return vars;
}

void post_subscription(const json::Value& data, server::FrameSink& frames) {
  auto name = first_string_at(data, {"username", "subscriber.username", "user.username"});
  if (!name) return;
  // Stays 1 when the count is missing, zero, negative or no whole number. With "months" 3 the
  // alert's amount is 3.
  std::uint64_t amount = 1;
  if (const json::Value* v = first_present(data, {"months", "duration"}))
    if (auto n = as_unsigned(*v); n && *n > 0) amount = *n;
  post_alert(ChatPlatform::Kick, frames, AlertKind::Subscription, alert_vars(amount, std::move(*name)));
}

void post_gift(const json::Value& data, server::FrameSink& frames) {
  // Unlike a subscription or a host, a gift without a name is still posted.
  std::string name = first_string_at(data, {"gifter_username", "gifter.username"}).value_or("Anonymous");
  std::uint64_t amount = 0;
  const json::Value* list = first_present(data, {"gifted_usernames", "giftees"});
  // The length of the list takes precedence over "quantity", which is read only when there is no
  // array. Five names give 5; an empty list gives 0, which is raised to 1 below.
  if (list && list->is_array()) {
    amount = list->size();
  } else if (auto quantity = unsigned_member(data, "quantity")) {
    amount = *quantity;
  }
  post_alert(ChatPlatform::Kick, frames, AlertKind::GiftSub, alert_vars(amount == 0 ? 1 : amount, std::move(name)));
}

void post_host(const json::Value& data, server::FrameSink& frames) {
  auto name = first_string_at(data, {"host_username", "host.username", "username"});
  if (!name) return;
  // Zero is a valid amount here: a host with no readable viewer count is still announced.
  std::uint64_t amount = 0;
  if (const json::Value* v = first_present(data, {"number_viewers", "viewers", "number_of_viewers"}))
    amount = as_unsigned(*v).value_or(0);
  post_alert(ChatPlatform::Kick, frames, AlertKind::Raid, alert_vars(amount, std::move(*name)));
}

void post_chat(const json::Value& message, server::FrameSink& frames) {
  const json::Value* data = member(message, "data");
  // parse_kick_chat_message decodes the JSON text itself, so the string is passed on undecoded.
  if (!data || !data->is_string()) return;
  auto parsed = parse_kick_chat_message(data->get_ref<const std::string&>());
  // A line needs both a text and a user; colour, badges and ids may be missing.
  if (!parsed || parsed->text.empty() || parsed->user.empty()) return;
  ChatLine line;
  line.user = std::move(parsed->user);
  line.color = std::move(parsed->color);
  line.text = std::move(parsed->text);
  line.badges = std::move(parsed->badges);
  if (!parsed->id.empty()) line.message_id = std::move(parsed->id);
  line.user_id = std::move(parsed->user_id);
  post_chat_message(ChatPlatform::Kick, frames, line);
}

// A moderator's delete names the message; a ban (timed or permanent) the viewer, whose lines go too.
void post_removal(std::string_view name, const json::Value& data, server::FrameSink& frames) {
  ChatRemoval removal;
  if (name == "App\\Events\\MessageDeletedEvent") {
    if (const json::Value* message = member(data, "message")) removal.message_id = string_at(*message, "id");
  } else if (const json::Value* user = member(data, "user")) {
    // Written in decimal exactly as parse_kick_chat_message writes the sender's id. The two forms
    // must stay equal, or a ban would not match the viewer's lines.
    if (auto id = unsigned_member(*user, "id")) removal.user_id = std::to_string(*id);
  }
  // A removal with both ids empty means every line of the platform, so an event without a readable
  // id posts nothing.
  if (!removal.message_id.empty() || !removal.user_id.empty()) post_chat_removal(ChatPlatform::Kick, frames, removal);
}

std::string pusher_message(std::string_view event, json::Value data) {
  json::Value v = json::Value::object();
  v["event"] = event;
  v["data"] = std::move(data);
  return json::write_json_compact(v);
}

}  // namespace

// Trims first, so that a leading "@" is found behind white space: "  @SomeName " becomes
// "somename".
std::string normalize_kick_slug(std::string_view slug) {
  std::string trimmed = unicode::trim_white_space(slug);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == '@') rest.remove_prefix(1);
  return unicode::to_lower_full(rest);
}

Result<KickChannel> lookup_kick_channel(std::string_view slug) {
  json::Value body = GC_TRY(fetch_channel(slug));
  KickChannel channel;
  const json::Value* chatroom = member(body, "chatroom");
  auto chatroom_id = chatroom ? unsigned_member(*chatroom, "id") : std::nullopt;
  // Both ids are required here, even though a caller that already knows the chatroom id can do
  // without the channel id.
  if (!chatroom_id) return fail("couldn't find chatroom id in Kick response");
  auto channel_id = unsigned_member(body, "id");
  if (!channel_id) return fail("couldn't find channel id in Kick response");
  channel.chatroom_id = *chatroom_id;
  channel.channel_id = *channel_id;
  return channel;
}

// Nothing stands for an empty slug, a failed look-up and a channel with no "livestream" object
// alike; a caller cannot tell them apart.
std::optional<std::uint64_t> kick_live_viewers(std::string_view slug_text) {
  const std::string slug = normalize_kick_slug(slug_text);
  if (slug.empty()) return std::nullopt;
  auto body = fetch_channel(slug);
  if (!body) return std::nullopt;
  const json::Value* live = member(*body, "livestream");
  return live ? unsigned_member(*live, "viewer_count") : std::nullopt;
}

// Nothing is returned only for text that is not JSON. A message lacking its sender or identity
// comes back with the fields read so far, and post_chat decides whether that is enough.
std::optional<KickChatMessage> parse_kick_chat_message(std::string_view data) {
  auto parsed = json::json_from_text(data);
  if (!parsed) return std::nullopt;
  const json::Value& v = *parsed;
  KickChatMessage m;
  m.text = string_at(v, "content");
  m.id = string_at(v, "id");
  const json::Value* sender = member(v, "sender");
  if (!sender) return m;
  m.user = string_at(*sender, "username");
  if (auto id = unsigned_member(*sender, "id")) m.user_id = std::to_string(*id);
  const json::Value* identity = member(*sender, "identity");
  if (!identity) return m;
  m.color = string_at(*identity, "color");
  const json::Value* badges = member(*identity, "badges");
  if (!badges || !badges->is_array()) return m;
  for (const json::Value& badge : *badges) {
    const std::string type = string_at(badge, "type");
    auto known = std::find_if(kBadgeWords.begin(), kBadgeWords.end(), [&](const BadgeWord& b) { return b.type == type; });
    if (known == kBadgeWords.end()) continue;
    // Keeps each word once, in order of first appearance: badges "og" and "founder" together give
    // a single "founder".
    if (std::find(m.badges.begin(), m.badges.end(), known->word) == m.badges.end()) m.badges.emplace_back(known->word);
  }
  return m;
}

std::string PusherError::text() const {
  std::string out = "Pusher error";
  if (code) out += " " + std::to_string(*code);
  if (!message.empty()) out += " (" + message + ")";
  return out;
}

// Handles one socket text. Unreadable frames and unknown events give an empty KickFrame, so they
// never end the connection. Answers go through `send`, which keeps this function independent of a
// socket.
KickFrame handle_kick_frame(std::string_view text, server::FrameSink& frames,
                            const std::function<void(std::string_view)>& send) {
  KickFrame out;
  auto parsed = json::json_from_text(text);
  if (!parsed) return out;
  const json::Value* event = member(*parsed, "event");
  if (!event || !event->is_string()) return out;
  // Refers into `parsed`, which must stay unchanged while the name is compared and passed on.
  const std::string& name = event->get_ref<const std::string&>();
  if (name == "pusher_internal:subscription_succeeded") {
    out.subscribed = true;
  } else if (name == "pusher:error") {
    // The error is reported even when its data is missing or unreadable; it then has neither code
    // nor message.
    PusherError error;
    if (auto data = pusher_event_data(*parsed)) {
      if (const json::Value* code = member(*data, "code"); code && code->is_number_integer())
        error.code = code->get<std::int64_t>();
      error.message = string_at(*data, "message");
    }
    out.error = std::move(error);
  } else if (name == "pusher:ping") {
    send(pusher_message("pusher:pong", json::Value::object()));
  } else if (name == "App\\Events\\ChatMessageEvent") {
    post_chat(*parsed, frames);
  } else if (name == "App\\Events\\MessageDeletedEvent" || name == "App\\Events\\UserBannedEvent") {
    if (auto data = pusher_event_data(*parsed)) post_removal(name, *data, frames);
  } else if (name == "App\\Events\\SubscriptionEvent" || name == "App\\Events\\GiftedSubscriptionsEvent" ||
             name == "App\\Events\\StreamHostEvent") {
    auto data = pusher_event_data(*parsed);
    if (!data) return out;
    if (name == "App\\Events\\SubscriptionEvent")
      post_subscription(*data, frames);
    else if (name == "App\\Events\\GiftedSubscriptionsEvent")
      post_gift(*data, frames);
    else
      post_host(*data, frames);
  }
  return out;
}

// Waits are counted in steps of 100 ms. The first failure gives 50 steps (5 s), the second 100 (10
// s), and so on doubling; the eighth would give 6400 and is cut to 6000 (10 minutes). Doubling
// ends once the limit is passed, so a long run of failures cannot overflow the int.
int kick_lookup_wait_steps(unsigned failures) {
  int steps = 50;
  for (unsigned i = 1; i < failures && steps < 6000; ++i) steps *= 2;
  return std::min(steps, 6000);
}

Result<std::optional<std::uint64_t>> parse_kick_chatroom_id(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::uint64_t>();
  const std::string digits = unicode::trim_white_space(*text);
  if (digits.empty()) return std::optional<std::uint64_t>();
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The whole text has to be one number: "12a" leaves a rest, "-5" has no digit at its start, and
  // a value beyond 64 bits reports a range error. Zero is refused as well.
  if (ec != std::errc() || end != digits.data() + digits.size() || id == 0)
    return fail("the Kick chatroom id is a number (chatroom.id on Kick's channel page)");
  return std::optional<std::uint64_t>(id);
}

Result<void> run_kick_chat(std::string_view slug_text, server::FrameSink& frames, const app::Flag& stop,
                           const StatusCallback& report, const FeedSeams& seams,
                           std::optional<std::uint64_t> chatroom_id) {
  const std::string slug = normalize_kick_slug(slug_text);
  if (slug.empty()) return fail("no Kick channel slug given");

  // Counts failures in a row; a successful look-up resets it, so the next trouble starts again at
  // the shortest wait.
  unsigned lookup_failures = 0;
  while (!stop.load()) {
    // With the chatroom id given, the socket needs nothing from the channel API (the chat, subscription, gift and
    // host events all come on the chatroom's channel).
    Result<KickChannel> channel = chatroom_id ? Result<KickChannel>(KickChannel{0, *chatroom_id}) : lookup_kick_channel(slug);
    if (!channel) {
      // Kick's answer rarely changes from one try to the next (its bot protection least of all): back off.
      report(StatusReport{"kick chat reconnecting… (" + channel.error().message + ")"});
      if (wait_steps(seams, stop, kick_lookup_wait_steps(++lookup_failures))) return {};
      continue;
    }
    lookup_failures = 0;
    // State of one connection, made anew on every turn. The callbacks below hold it by reference,
    // which works because run_ws_connection returns before it goes out of scope.
    std::int64_t last_keep_alive = 0;
    bool subscribed = false;
    std::optional<PusherError> refused;
    WsFeedLoop loop;
    loop.silence_limit_ms = kSilenceLimitMs;
    loop.silence_text = [](std::int64_t) { return std::string("no data for 180s (half-open socket), reconnecting"); };
    // An open socket has not joined the chat yet, so on_text reports the connection once a
    // subscription is confirmed.
    loop.report_connected = false;
    loop.open = [](const FeedSeams&) {
      const http::Endpoints e = http::endpoints();
      return websocket::Connection::open(e.kick_pusher + "/app/" + e.kick_pusher_key + std::string(kPusherQuery),
                                         feed_connect_options());
    };
    loop.join = [&](websocket::Connection& conn) -> Result<void> {
      std::vector<std::string> names = {"chatrooms." + std::to_string(channel->chatroom_id) + ".v2"};
      // Zero marks a channel id that was never looked up, as when the caller gave the chatroom id;
      // then only the chatroom is subscribed.
      if (channel->channel_id != 0) names.push_back("channel." + std::to_string(channel->channel_id));
      for (const std::string& name : names) {
        json::Value data = json::Value::object();
        data["auth"] = "";
        data["channel"] = name;
        GC_TRY_VOID(conn.send_text(pusher_message("pusher:subscribe", std::move(data))));
      }
      // Starts the keep-alive interval at the join; left at 0, the first read would send a ping at
      // once.
      last_keep_alive = seams.clock->unix_ms();
      return {};
    };
    loop.before_read = [&](websocket::Connection& conn) -> Result<void> {
      const std::int64_t now = seams.clock->unix_ms();
      // Compared in whole seconds: 59,999 ms counts as 59 and sends nothing, 60,000 ms sends a
      // ping.
      if ((now - last_keep_alive) / 1000 >= kKeepAliveMs / 1000) {
        (void)conn.send_text(pusher_message("pusher:ping", json::Value::object()));
        last_keep_alive = now;
      }
      return {};
    };
    loop.on_text = [&](websocket::Connection& conn, std::string_view text) -> Result<void> {
      KickFrame frame = handle_kick_frame(text, frames, [&](std::string_view answer) { (void)conn.send_text(answer); });
      // Two subscriptions may each be confirmed, but exchange returns the old value, so only the
      // first confirmation reports the connection.
      if (frame.subscribed && !std::exchange(subscribed, true)) report(ConnectedReport{});
      if (frame.error) {
        report(StatusReport{"kick chat: " + frame.error->text()});
        // Other errors are merely reported and the socket stays in use. A final one is moved into
        // `refused`, which outlives this callback, and the failure returned here ends the
        // connection.
        if (frame.error->is_final()) {
          refused = std::move(frame.error);
          return fail(refused->text());
        }
      }
      return {};
    };
    const ConnectionEnd end = run_ws_connection(loop, stop, report, seams);
    // A stop is checked first so that it ends in success, even if a refusal came in on the same
    // connection.
    if (end.kind == ConnectionEnd::Stopped) return {};
    // Pusher refuses this connection for good: retrying every 3 s would only flap.
    if (refused) return fail("kick chat stopped: " + refused->text());
    if (end.kind == ConnectionEnd::Closed) {
      // The socket may close while a stop is being asked for; this avoids announcing a reconnect
      // that will not happen.
      if (stop.load()) return {};
      report(StatusReport{"kick chat closed, reconnecting…"});
    } else {
      report(StatusReport{"kick chat reconnecting… (" + end.error + ")"});
    }
    // Thirty steps of 100 ms, 3 s in all. This wait does not grow, unlike the one after a failed
    // look-up.
    if (wait_steps(seams, stop, 30)) return {};
  }
  return {};
}

}  // namespace gc::chat
