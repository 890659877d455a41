/*
 * Keeps a tip socket connected and turns its events into alerts and reports. Each pass of the
 * outer loop opens one connection with fresh join and heartbeat state; text packets are
 * classified, then answered, used to advance the join, or parsed into tips. Before each read the
 * heartbeat may send a ping or declare the connection dead. A lost connection is reported and
 * retried, while a stop request or a refused token ends the run.
 */
#include "chat/donation_socket.hpp"

#include <charconv>
#include <utility>

#include "base/ascii_case.hpp"
#include "base/percent_encoding.hpp"
#include "base/unicode.hpp"
#include "chat/feed_payloads.hpp"
#include "chat/json_fields.hpp"
#include "chat/ws_feed_loop.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/websocket/websocket_client.hpp"

namespace gc::chat {

namespace {

// The silence limit until an open packet brings usable heartbeat terms.
constexpr std::int64_t kDefaultWatchdogMs = 60'000;

// The first non-empty string wins, in the order of `keys`; an empty or non-string value falls
// through to the next key.
std::string first_string_field(const json::Value& item, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const json::Value* v = member(item, key);
    if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  }
  return "someone";
}

}  // namespace

std::string_view provider_display_name(DonationProvider p) {
  return p == DonationProvider::StreamElements ? "StreamElements" : "Streamlabs";
}

std::string_view provider_key(DonationProvider p) {
  return p == DonationProvider::StreamElements ? "streamelements" : "streamlabs";
}

std::optional<DonationProvider> parse_donation_provider(std::string_view text) {
  const std::string word = unicode::to_lower_full(unicode::trim_white_space(text));
  if (word == "se" || word == "streamelements") return DonationProvider::StreamElements;
  if (word == "sl" || word == "streamlabs") return DonationProvider::Streamlabs;
  return std::nullopt;
}

// Expects "0" followed by a JSON object, such as 0{"pingInterval":25000,"pingTimeout":20000}. If
// either number is missing or above the bound, nothing is returned and the caller keeps its
// defaults.
std::optional<OpenTerms> parse_open_terms(std::string_view text) {
  const std::string t = unicode::trim_white_space(text);
  if (t.empty() || t.front() != '0') return std::nullopt;
  auto v = json::json_from_text(std::string_view(t).substr(1));
  if (!v || !v->is_object()) return std::nullopt;
  auto interval = unsigned_member(*v, "pingInterval");
  auto timeout = unsigned_member(*v, "pingTimeout");
  // Bounded so the sums below cannot overflow; no service asks for a heartbeat of days.
  constexpr std::uint64_t kMaxMs = 86'400'000;
  if (!interval || !timeout || *interval > kMaxMs || *timeout > kMaxMs) return std::nullopt;
  return OpenTerms{static_cast<std::int64_t>(*interval), static_cast<std::int64_t>(*timeout),
                   member(*v, "maxPayload") != nullptr};
}

// With an interval of 25000 and a timeout of 20000 the result is 45000.
std::optional<std::int64_t> parse_open_packet(std::string_view text) {
  auto terms = parse_open_terms(text);
  if (!terms) return std::nullopt;
  return terms->ping_interval_ms + terms->ping_timeout_ms;
}

void EngineIoHeartbeat::opened(const OpenTerms& terms, std::int64_t now_ms) {
  terms_ = terms;
  server_drives_ = terms.engine_io_4;
  // Half the timeout leaves room on both sides. With 25000 and 5000 the first ping is due after
  // 27500 ms: later than a server that pings at 25000, yet before one that drops the client at
  // 30000.
  next_ping_at_ = now_ms + terms.ping_interval_ms + terms.ping_timeout_ms / 2;
  ping_sent_at_.reset();
}

void EngineIoHeartbeat::ponged(std::int64_t now_ms) {
  // A pong with no ping outstanding is ignored, so it cannot push back the next ping.
  if (!terms_ || !ping_sent_at_) return;
  ping_sent_at_.reset();
  next_ping_at_ = now_ms + terms_->ping_interval_ms;
}

// Does nothing before `opened` or once the server has pinged. Otherwise at most one ping is
// outstanding, and no further one falls due until `ponged` clears it.
EngineIoHeartbeat::Step EngineIoHeartbeat::step(std::int64_t now_ms) {
  if (!terms_ || server_drives_) return Step::Nothing;
  if (ping_sent_at_) return now_ms - *ping_sent_at_ > terms_->ping_timeout_ms ? Step::Dead : Step::Nothing;
  if (now_ms < next_ping_at_) return Step::Nothing;
  ping_sent_at_ = now_ms;
  return Step::SendPing;
}

std::optional<std::int64_t> EngineIoHeartbeat::next_step_at() const {
  if (!terms_ || server_drives_) return std::nullopt;
  // The extra 1 matches the strict comparison in `step`: with a ping sent at 1000 and a timeout of
  // 5000, `step` still does nothing at 6000 and first answers Dead at 6001.
  return ping_sent_at_ ? *ping_sent_at_ + terms_->ping_timeout_ms + 1 : next_ping_at_;
}

// The payload points into `text`, so it must not outlive that buffer.
SocketPacket parse_packet_kind(std::string_view text) {
  // Trim ASCII and Unicode white space alike; the payload stays a view into `text`.
  const std::string trimmed = unicode::trim_white_space(text);
  // The trimmed copy is a temporary string, so its position is looked up in `text` and the view is
  // cut from there.
  const auto offset = text.find(trimmed);
  const std::string_view t = trimmed.empty() ? std::string_view{} : text.substr(offset, trimmed.size());
  if (t.starts_with("0")) return {PacketKind::Open, {}};
  // Ping and pong must match the whole packet, while open, connect and event packets are known by
  // their prefix.
  if (t == "2") return {PacketKind::Ping, {}};
  if (t == "3") return {PacketKind::Pong, {}};
  if (t.starts_with("40")) return {PacketKind::Connect, {}};
  if (t.starts_with("42")) {
    // Anything between "42" and the array is skipped, such as an acknowledgement number:
    // 4217["event",{}] gives ["event",{}].
    const auto bracket = t.find('[');
    if (bracket == std::string_view::npos) return {PacketKind::Other, {}};
    return {PacketKind::Event, t.substr(bracket)};
  }
  return {PacketKind::Other, {}};
}

std::optional<std::pair<std::string, json::Value>> parse_socket_event(std::string_view payload) {
  auto v = json::json_from_text(payload);
  if (!v || !v->is_array() || v->empty() || !(*v)[0].is_string()) return std::nullopt;
  // A missing second element becomes null, and elements after the second are ignored.
  json::Value data = v->size() > 1 ? (*v)[1] : json::Value(nullptr);
  return std::make_pair((*v)[0].get<std::string>(), std::move(data));
}

// Takes a number as it is and strips a string to digits, "-" and ".": "$1,234.50" becomes
// "1234.50" and gives 1234.5. Anything else counts as 0.
double parse_tip_amount(const json::Value* amount) {
  if (!amount) return 0;
  if (amount->is_number()) return amount->get<double>();
  if (!amount->is_string()) return 0;
  std::string kept;
  for (char c : amount->get_ref<const std::string&>())
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept.push_back(c);
  double value = 0;
  const auto [end, ec] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
  // The whole remainder must parse: "1.2.3" stops after "1.2" and so gives 0, not 1.2.
  if (ec != std::errc() || end != kept.data() + kept.size() || kept.empty()) return 0;
  return value;
}

// " eur " becomes "EUR"; a missing, blank or non-string value becomes "USD".
std::string parse_tip_currency(const json::Value* currency) {
  if (currency && currency->is_string()) {
    std::string t = ascii_upper(unicode::trim_white_space(currency->get_ref<const std::string&>()));
    if (!t.empty()) return t;
  }
  return "USD";
}

std::vector<DonationTip> parse_donation_event(DonationProvider provider, std::string_view name,
                                              const json::Value& data) {
  if (name != "event" && name != "event:test") return {};
  const json::Value* type = member(data, "type");
  const std::string type_word = type && type->is_string() ? type->get<std::string>() : std::string();
  const bool labs = provider == DonationProvider::Streamlabs;
  // The type word depends on the provider, so other kinds of event sent under the same name yield
  // no tips.
  if (type_word != (labs ? "donation" : "tip")) return {};
  // These pointers refer into `data`, which the caller keeps alive for the whole call.
  std::vector<const json::Value*> items;
  if (labs) {
    const json::Value* list = member(data, "message");
    if (!list || !list->is_array()) return {};
    for (const json::Value& entry : *list) items.push_back(&entry);
  } else if (const json::Value* item = member(data, "data")) {
    items.push_back(item);
  }
  std::vector<DonationTip> tips;
  for (const json::Value* item : items) {
    DonationTip tip;
    tip.name = labs ? first_string_field(*item, {"name", "from", "from_user"})
                    : first_string_field(*item, {"username", "displayName", "name"});
    tip.amount = parse_tip_amount(member(*item, "amount"));
    const json::Value* message = member(*item, "message");
    if (message && message->is_string()) tip.message = message->get<std::string>();
    tip.currency = parse_tip_currency(member(*item, "currency"));
    tips.push_back(std::move(tip));
  }
  return tips;
}

json::Value tip_alert_body(const DonationTip& tip) {
  json::Value vars = json::Value::object();
  vars["amount"] = tip.amount;
  vars["currency"] = tip.currency;
  vars["message"] = tip.message;
  vars["name"] = tip.name;
  return {{"event", "tip"}, {"vars", std::move(vars)}};
}

Result<void> run_donation_socket(DonationProvider provider, std::string_view token_text, server::FrameSink& frames,
                                 const app::Flag& stop, const DonationCallback& report, const FeedSeams& seams) {
  const std::string display(provider_display_name(provider));
  const std::string token = unicode::trim_white_space(token_text);
  if (token.empty()) return fail("paste your " + display + " socket token first");
  const bool labs = provider == DonationProvider::Streamlabs;

  bool refused = false;  // StreamElements does not take the token: asking again changes nothing
  while (!stop.load()) {
    // Declared inside the loop so that every reconnect joins, and where needed authenticates, from
    // the beginning.
    bool joined = false;
    bool reported = false;
    // A Socket.IO 2 server joins the client to the default namespace by itself, right after its open packet; a
    // second "40" from the client would join it twice and deliver every tip twice. So unless the open packet says
    // Engine.IO 4, the client's "40" waits for one read that brings no join.
    bool join_pending = false;
    bool join_waited = false;
    EngineIoHeartbeat heartbeat;
    WsFeedLoop loop;
    loop.silence_limit_ms = kDefaultWatchdogMs;
    loop.silence_text = [](std::int64_t limit) {
      return "no data for " + std::to_string(limit / 1000) + "s (half-open socket), reconnecting";
    };
    // An open socket is not yet a usable feed. DonationConnected is reported further down, once
    // the provider's own joining steps are complete.
    loop.report_connected = false;
    loop.open = [&](const FeedSeams&) {
      const http::Endpoints e = http::endpoints();
      // The token is percent-encoded because characters such as "&" or "+" would change the
      // meaning of the query.
      const std::string url = labs ? e.streamlabs_socket + "/socket.io/?token=" + percent_encode(token) +
                                         "&EIO=4&transport=websocket"
                                   : e.streamelements_socket + "/socket.io/?EIO=4&transport=websocket";
      return websocket::Connection::open(url, feed_connect_options());
    };
    auto on_joined = [&](websocket::Connection& conn) -> Result<void> {
      joined = true;
      // Streamlabs already has the token from the address, so the join completes the connection.
      // StreamElements still needs an authenticate event, and DonationConnected waits for its
      // "authenticated".
      if (labs) {
        reported = true;
        report(DonationConnected{});
        return {};
      }
      json::Value auth = json::Value::object();
      auth["method"] = "jwt";
      auth["token"] = token;
      GC_TRY_VOID(conn.send_text("42" + json::write_json_compact(json::Value::array({"authenticate", auth}))));
      report(DonationStatus{"authenticating with StreamElements…"});
      return {};
    };
    loop.before_read = [&](websocket::Connection& conn) -> Result<void> {
      // The exchange lets exactly one read pass: the first time it yields false and marks the
      // wait, and the next time, if no join has arrived, "40" is sent. While no join is pending,
      // the short circuit leaves `join_waited` untouched.
      if (join_pending && std::exchange(join_waited, true)) {
        join_pending = false;
        GC_TRY_VOID(conn.send_text("40"));
      }
      switch (heartbeat.step(seams.clock->unix_ms())) {
        case EngineIoHeartbeat::Step::Nothing: return {};
        case EngineIoHeartbeat::Step::SendPing: return conn.send_text("2");
        case EngineIoHeartbeat::Step::Dead: return fail("no answer to the heartbeat (ping timeout), reconnecting");
      }
      return {};
    };
    // Lets the loop wake for a due ping or an expired timeout even when the server sends nothing.
    loop.wake_at = [&] { return heartbeat.next_step_at(); };
    loop.on_text = [&](websocket::Connection& conn, std::string_view text) -> Result<void> {
      const SocketPacket packet = parse_packet_kind(text);
      switch (packet.kind) {
        case PacketKind::Open: {
          auto terms = parse_open_terms(text);
          if (terms) {
            // The server's own terms replace the default: 25000 and 20000 allow 45 seconds of
            // silence. Without usable terms the default stays and the heartbeat remains idle.
            loop.silence_limit_ms = terms->ping_interval_ms + terms->ping_timeout_ms;
            heartbeat.opened(*terms, seams.clock->unix_ms());
          }
          if (terms && terms->engine_io_4) return conn.send_text("40");
          join_pending = true;
          join_waited = false;
          return {};
        }
        case PacketKind::Ping:
          // From now on the server drives the heartbeat, so `step` sends no pings of its own on
          // this connection.
          heartbeat.server_pinged();
          return conn.send_text("3");
        case PacketKind::Pong:
          heartbeat.ponged(seams.clock->unix_ms());
          return {};
        case PacketKind::Other: return {};
        case PacketKind::Connect:
          join_pending = false;
          // A repeated join packet must not authenticate or report a second time.
          if (joined) return {};
          return on_joined(conn);
        case PacketKind::Event: {
          if (!joined) return {};
          auto event = parse_socket_event(packet.payload);
          if (!event) return {};
          if (event->first == "authenticated") {
            // For Streamlabs `reported` was set at the join, so this cannot report the connection
            // twice.
            if (!reported) {
              reported = true;
              report(DonationConnected{});
            }
            return {};
          }
          if (!labs && event->first == "unauthorized") {
            // The failure returned below ends just this connection; the flag outlives it and ends
            // the outer loop too.
            refused = true;
            return fail(std::string(kStreamElementsRefusedText));
          }
          // One event may carry several tips; each is published as an alert first and then
          // reported.
          for (const DonationTip& tip : parse_donation_event(provider, event->first, event->second)) {
            frames.publish_alert(tip_alert_body(tip));
            report(DonationTipReport{tip.name, tip.amount});
          }
          return {};
        }
      }
      return {};
    };
    // The loop's own status reports are dropped, because this function words them for the provider
    // and sends them through `report`.
    const ConnectionEnd end = run_ws_connection(loop, stop, [](const ChatStatus&) {}, seams);
    if (end.kind == ConnectionEnd::Stopped) return {};
    // Checked before the reconnect reports, so a refused token ends the run without announcing
    // another attempt.
    if (refused) return fail(std::string(kStreamElementsRefusedText));
    if (end.kind == ConnectionEnd::Closed)
      report(DonationStatus{display + " disconnected, reconnecting…"});
    else
      report(DonationError{end.technical == ConnectionEnd::none ? display + ": " + end.error
                                                                 : end_in_words(end, display, provider_key(provider))});
    // The pause between attempts also watches the stop flag, so a stop during it ends the run as a
    // success.
    if (wait_steps(seams, stop, 30)) return {};
  }
  return {};
}

}  // namespace gc::chat
