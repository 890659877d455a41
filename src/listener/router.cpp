/*
 * Carries each listener event through the side effects of its kind and then through the steps
 * shared by all kinds. The callback from make_listener_router owns one ListenerRouter, whose
 * remembered login and last announced start link separate events: an Authorized report supplies
 * the login that a later StreamOnline announces. Both live reports set the uptime and publish a
 * session frame through start_session, and StreamOffline resets them with 0.
 */
#include "listener/router.hpp"

#include <charconv>

#include "alerts/soundboard.hpp"
#include "base/utf8_sequence.hpp"

namespace gc::listener {

namespace ev = listener;
using json::Value;

namespace {

// A decimal field as a standard integer parse reads it: an optional sign, then digits only.
std::optional<std::int64_t> field(std::string_view text, std::size_t from, std::size_t to) {
  // substr throws when `from` lies past the end, so callers check the length first.
  std::string_view f = text.substr(from, to - from);
  // from_chars accepts a leading '-' but not a '+'.
  if (!f.empty() && f.front() == '+') f.remove_prefix(1);
  if (f.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
  // The whole field must be used up: "1a" gives nothing, not 1.
  if (ec != std::errc() || end != f.data() + f.size()) return std::nullopt;
  return v;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count as months of the year before, which puts the leap day at the year's
  // end.
  y -= m <= 2;
  // Eras are 400 years of 146,097 days; subtracting 399 makes the division round down for negative
  // years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719,468 is the distance from 0000-03-01 to 1970-01-01. For 1970-01-01 itself the era is 4 and
  // doe 135,080, so 584,388 + 135,080 - 719,468 = 0.
  return era * 146097 + doe - 719468;
}

std::int64_t now_ms(const RouterServices& s) {
  const std::int64_t ms = s.clock ? s.clock->unix_ms() : 0;
  return ms < 0 ? 0 : ms;
}

void start_session(ListenerRouter& r, const std::string& started_at) {
  // A start that cannot be read falls back to the current time, so the session still begins.
  const std::int64_t ms = parse_started_at(started_at).value_or(now_ms(r.services));
  if (r.services.set_uptime_started_at) r.services.set_uptime_started_at(ms);
  if (r.services.publish) r.services.publish(session_frame(ms));
}

void side_effects(ListenerRouter& r, const ev::ListenerEvent& event) {
  const RouterServices& s = r.services;
  if (auto* a = std::get_if<ev::Authorized>(&event)) {
    r.login.set(a->login);
  } else if (auto* raid = std::get_if<ev::Raid>(&event)) {
    if (s.clip_on_raid) s.clip_on_raid();
    queue_raid_shoutout(r, raid->name, raid->login, raid->viewers);
    send_raid_shoutout(r, raid->login);
  } else if (auto* online = std::get_if<ev::StreamOnline>(&event)) {
    start_session(r, online->started_at);
    const std::string login = r.login.copy();
    // One announcement per stream: a second report of the same start (a listener restarted mid-stream) is quiet.
    const bool same_stream = !online->started_at.empty() && r.announced_started_at.copy() == online->started_at;
    // The session restarts even on a repeated report; only the announcement is held back. An empty
    // start never counts as the same stream.
    if (s.announce_go_live && !same_stream) {
      r.announced_started_at.set(online->started_at);
      // The report may come later from another thread, so it captures its own copy of `emit` and
      // no reference to the router.
      s.announce_go_live(login, [emit = s.emit](const Result<std::string>& outcome) {
        if (!emit) return;
        emit("listener", outcome ? Value{{"kind", "status"}, {"text", "go-live announce: " + *outcome}}
                                 : Value{{"kind", "error"}, {"text", "announce failed: " + outcome.error().message}});
      });
    }
  } else if (auto* live = std::get_if<ev::StreamAlreadyLive>(&event)) {
    // No announcement here: the stream began before this session subscribed.
    start_session(r, live->started_at);
  } else if (std::holds_alternative<ev::StreamOffline>(event)) {
    if (s.set_uptime_started_at) s.set_uptime_started_at(0);
    if (s.publish) s.publish(session_frame(0));
  } else if (auto* redeem = std::get_if<ev::Redemption>(&event)) {
    if (auto sound = alerts::find_sound_by_redeem_title(model::get_sounds(r.data_root), redeem->reward); sound && s.push_sound)
      s.push_sound(*sound, redeem->user);
  } else if (auto* power = std::get_if<ev::PowerUp>(&event)) {
    speak_power_up(r, *power);
  }
}

}  // namespace

std::optional<std::int64_t> parse_started_at(std::string_view text) {
  // 19 is the length of "2024-05-01T18:30:05"; whatever follows is not parsed.
  if (text.size() < 19) return std::nullopt;
  // A field boundary inside a multi-byte character gives no value.
  for (std::size_t cut : {0u, 4u, 5u, 7u, 8u, 10u, 11u, 13u, 14u, 16u, 17u, 19u})
    if (cut < text.size() && utf8::is_continuation(text[cut])) return std::nullopt;
  auto year = field(text, 0, 4), month = field(text, 5, 7), day = field(text, 8, 10);
  auto hour = field(text, 11, 13), minute = field(text, 14, 16), second = field(text, 17, 19);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // "1970-01-02T00:00:01Z" gives 1 * 86,400,000 + 1 * 1000 = 86,401,000.
  return days_from_civil(*year, *month, *day) * 86'400'000 + (*hour * 3600 + *minute * 60 + *second) * 1000;
}

std::string session_frame(std::int64_t started_at_ms) {
  return json::write_json_compact(Value{{"startedAt", started_at_ms}, {"t", "session"}});
}

listener::ListenerCallback make_listener_router(RouterServices services, std::filesystem::path data_root) {
  // Shared because std::function needs a copyable callable; copies of the callback then use the
  // same login and announced start.
  auto router = std::make_shared<ListenerRouter>();
  router->services = std::move(services);
  router->data_root = std::move(data_root);
  return [router](ev::ListenerEvent event) { route_listener_event(*router, std::move(event)); };
}

void route_listener_event(ListenerRouter& r, ev::ListenerEvent event) {
  side_effects(r, event);
  const RouterServices& s = r.services;
  if (auto rule = listener_event_to_rule_event(event); rule && s.state && s.run_rules) {
    // The rules lock is held for the whole call, so run_rules must work on the vector it is given
    // and not lock rule_list again.
    s.state->rule_list.with([&](std::vector<model::Rule>& rules) { s.run_rules(rule->kind, rule->payload, rules); });
  }
  const Value payload = listener_event_payload(event);
  if (s.append_session_log) s.append_session_log(payload);
  if (s.emit) s.emit("listener", payload);
}

}  // namespace gc::listener
