#include "automation/session_counter.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>

#include "base/crash_log.hpp"
#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "base/white_space.hpp"

namespace gc::automation {

namespace fs = std::filesystem;
using json::Value;

namespace {

constexpr std::array<std::string_view, 7> kCounted = {"follow", "subscription", "gift_sub", "bits", "raid", "tip",
                                                      "chat"};

// A figure as the dashboard reads one: a number, a numeric text, true as 1; anything else is 0.
double number_or_0(const Value* v) {
  if (!v) return 0;
  if (v->is_number()) {
    const double d = v->get<double>();
    return std::isfinite(d) ? d : 0;
  }
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (!v->is_string()) return 0;
  const std::string_view text = unicode::trim(v->get_ref<const std::string&>());
  double d = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(d) ? d : 0;
}

// As a page reads a flag: set unless null, false, 0 or "".
bool truthy(const Value* v) {
  if (!v || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  return true;
}

const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

double figure(const Value& object, std::string_view key) { return number_or_0(member(object, key)); }

// The last moment a date can be written for with a four-digit year: 9999-12-31T23:59:59.999Z.
constexpr double kLatestMoment = 253'402'300'799'999.0;

// A moment in Unix ms: a whole figure from 1970 to the year 9999, else none (0).
std::int64_t moment(const Value& object, std::string_view key) {
  const double d = figure(object, key);
  return d > 0 && d <= kLatestMoment ? static_cast<std::int64_t>(d) : 0;
}

// Whole figures stay whole in the file (a tip of $7.5 keeps its half).
Value as_number(double d) {
  if (d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
  return d;
}

// The kept record, each field as the dashboard would read it.
Value normalized(const Value& stored) {
  Value s = fresh_session(moment(stored, "startedAt"));
  if (!(s["startedAt"].get<std::int64_t>() > 0)) return fresh_session();
  const Value* counts = member(stored, "counts");
  for (std::string_view k : kCounted) s["counts"][std::string(k)] = as_number(counts ? figure(*counts, k) : 0);
  for (const char* k : {"bitsAmt", "tipAmt", "diamondAmt", "peakViewers"}) s[k] = as_number(figure(stored, k));
  s["lastSeenAt"] = moment(stored, "lastSeenAt");
  if (const Value* names = member(stored, "followers"); names && names->is_array())
    for (const Value& n : *names) {
      if (s["followers"].size() >= kSessionFollowersMax) break;
      s["followers"].push_back(n.is_string() ? n.get<std::string>() : json::write_json_compact(n));
    }
  return s;
}

bool active(const Value& s) {
  const Value* counts = member(s, "counts");
  return counts && std::ranges::any_of(kCounted, [&](std::string_view k) { return figure(*counts, k) != 0; });
}

// A sum past what a double holds keeps the figure it had (the file could not say it).
void add(Value& object, const char* key, double amount) {
  const double sum = figure(object, key) + amount;
  if (std::isfinite(sum)) object[key] = as_number(sum);
}

// Counts one frame into the running session; false when it does not count.
bool count_frame(Value& s, const Value& frame, std::int64_t now) {
  const Value* vars_member = member(frame, "vars");
  const Value vars = vars_member && vars_member->is_object() ? *vars_member : Value::object();
  if (truthy(member(vars, "__test"))) return false;
  const Value* t = member(frame, "t");
  if (t && t->is_string() && t->get_ref<const std::string&>() == "chat") {
    add(s["counts"], "chat", 1);
    s["lastSeenAt"] = now;
    return true;
  }
  const Value* event_member = member(frame, "event");
  if (!event_member || !event_member->is_string()) return false;
  const std::string& event = event_member->get_ref<const std::string&>();
  if (event == "chat" || std::ranges::find(kCounted, event) == kCounted.end()) return false;
  const double amount = figure(vars, "amount");
  // A community gift is one event whose amount is the number of subs.
  add(s["counts"], event.c_str(), event == "gift_sub" && amount != 0 ? amount : 1);
  if (event == "bits") add(s, "bitsAmt", amount);
  if (event == "tip") {
    const Value* platform = member(vars, "platform");
    add(s, platform && platform->is_string() && platform->get_ref<const std::string&>() == "tiktok" ? "diamondAmt" : "tipAmt",
        amount);
  }
  if (const Value* name = member(vars, "name"); event == "follow" && name && name->is_string() && !name->get_ref<const std::string&>().empty()) {
    Value& names = s["followers"];
    names.insert(names.begin(), *name);
    if (names.size() > kSessionFollowersMax) names.erase(names.begin() + kSessionFollowersMax, names.end());
  }
  s["lastSeenAt"] = now;
  return true;
}

// As a browser writes a moment: "2026-12-16T22:34:00.000Z".
std::string iso_utc(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[64];
  const auto millis = static_cast<int>(ms - static_cast<std::int64_t>(seconds) * 1000);
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return text;
}

bool decodes_as_session(std::string_view text) {
  auto parsed = json::json_from_text(text);
  return parsed && parsed->is_object();
}

}  // namespace

fs::path running_session_path(const fs::path& data_root) { return data_root / "session.json"; }

Value fresh_session(std::int64_t started_at) {
  Value counts = Value::object();
  for (std::string_view k : kCounted) counts[std::string(k)] = 0;
  return Value{{"startedAt", started_at}, {"counts", counts},  {"bitsAmt", 0},       {"tipAmt", 0},
               {"diamondAmt", 0},         {"peakViewers", 0},  {"followers", Value::array()}, {"lastSeenAt", started_at}};
}

Value session_history_record(const Value& s, std::int64_t now) {
  const std::int64_t started = moment(s, "startedAt");
  const std::int64_t last_seen = moment(s, "lastSeenAt");
  std::int64_t end = now;
  if (now - started > kSessionStaleMs) end = last_seen > started ? last_seen : started;
  if (end < started) end = started;  // a start after now (the clock was set back) ends where it began
  const Value* counts_member = member(s, "counts");
  const Value counts = counts_member ? *counts_member : Value::object();
  const auto c = [&](std::string_view k) { return as_number(figure(counts, k)); };
  // Dollars: bits at a cent, cash tips, TikTok diamonds at half a cent, subs and gifted subs at $2.50.
  const double estimate = figure(s, "bitsAmt") * 0.01 + figure(s, "tipAmt") + figure(s, "diamondAmt") * 0.005 +
                          (figure(counts, "subscription") + figure(counts, "gift_sub")) * 2.5;
  return Value{{"date", iso_utc(started)},
               {"startedAt", started},
               {"endedAt", end},
               {"durationMin", std::max<std::int64_t>(0, std::llround(static_cast<double>(end - started) / 60000.0))},
               {"follow", c("follow")},
               {"subscription", c("subscription")},
               {"gift_sub", c("gift_sub")},
               {"bits", c("bits")},
               {"bitsAmt", as_number(figure(s, "bitsAmt"))},
               {"raid", c("raid")},
               {"tip", c("tip")},
               {"tipAmt", as_number(figure(s, "tipAmt"))},
               {"chat", c("chat")},
               {"peakViewers", as_number(figure(s, "peakViewers"))},
               {"diamondAmt", as_number(figure(s, "diamondAmt"))},
               {"revenue", as_number(std::round(estimate * 100) / 100)}};
}

SessionCounter::SessionCounter(fs::path data_root, Seams seams)
    : path_(running_session_path(data_root)), seams_(std::move(seams)) {
  if (!seams_.clock) seams_.clock = &system_clock();
  session_ = normalized(read_settings_value(path_, decodes_as_session, fresh_session()));
  running_.store(moment(session_, "startedAt") > 0);
}

void SessionCounter::observe(std::string_view frame, std::string_view kind) {
  // Alerts are the frames without a kind; the others (audio levels, now playing, widgets) are not parsed.
  if (kind != "chat" && kind != "session" && !kind.empty()) return;
  // Without a running session only a start can change anything.
  if (kind != "session" && !running_.load(std::memory_order_acquire)) return;
  auto value = json::json_from_text(frame);
  if (!value || !value->is_object()) return;
  if (kind == "session") {
    // A start no date can be written for is not a stream's; it neither starts nor ends anything.
    if (figure(*value, "startedAt") > kLatestMoment) return;
    begin(moment(*value, "startedAt"));
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (!(figure(session_, "startedAt") > 0)) return;
    if (!count_frame(session_, *value, std::max<std::int64_t>(seams_.clock->unix_ms(), 0))) return;
    ++version_;
    if (save_queued_) return;
    save_queued_ = static_cast<bool>(seams_.later);
  }
  if (seams_.later) seams_.later([this] { save(); });
  else save();
}

void SessionCounter::begin(std::int64_t started_at) {
  if (started_at < 0) started_at = 0;
  std::optional<Value> ended;
  {
    std::lock_guard lock(mu_);
    const std::int64_t running = moment(session_, "startedAt");
    // The stream that already is the running session (reported again after a restart, a reconnect, a wake).
    if (started_at > 0 && started_at == running) return;
    if (running > 0 && active(session_))
      ended = session_history_record(session_, std::max<std::int64_t>(seams_.clock->unix_ms(), 0));
    session_ = fresh_session(started_at);
    running_.store(started_at > 0, std::memory_order_release);
    ++version_;
  }
  // The history first: a kill between the two leaves the session to be recorded again, never lost.
  if (ended && seams_.record) seams_.record(*ended);
  save();
}

void SessionCounter::note_viewers(std::int64_t total) {
  {
    std::lock_guard lock(mu_);
    if (!(figure(session_, "startedAt") > 0) || static_cast<double>(total) <= figure(session_, "peakViewers")) return;
    session_["peakViewers"] = total;
    ++version_;
  }
  save();
}

Value SessionCounter::snapshot() const {
  std::lock_guard lock(mu_);
  return session_;
}

void SessionCounter::save() {
  std::lock_guard saving(save_mu_);
  Value s;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(mu_);
    save_queued_ = false;
    if (version_ == saved_version_) return;
    s = session_;
    version = version_;
  }
  if (auto saved = save_settings_file(path_, json::write_json_pretty(s), decodes_as_session); !saved) {
    append_crash_log("session", "write session.json: " + saved.error().message);
    return;
  }
  saved_version_ = version;
}

}  // namespace gc::automation
