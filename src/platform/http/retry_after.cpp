/*
 * Works out how long a server asks its client to wait after a 429 or 503, and repeats a request
 * once if that wait is acceptable. requested_wait prefers a JSON body's retry_after, then the
 * Retry-After header as seconds or as a date, then, for a 429 without that header,
 * Ratelimit-Reset. Dates are parsed by small take functions that each consume the front of one
 * string_view, so their calls must follow the order of the layout. Points in time become waits by
 * subtracting `now_ms`, and every wait is held between 0 and kMaxRetryWait.
 */
#include "platform/http/retry_after.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <thread>

namespace gc::http {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `width` digits at the front of `s` (a width of 0 takes one or two), consumed.
std::optional<int> take_number(std::string_view& s, std::size_t width) {
  std::size_t n = 0;
  const std::size_t most = width == 0 ? 2 : width;
  while (n < s.size() && n < most && is_digit(s[n])) ++n;
  // With width 2, "6 Nov" gives nothing; with width 0 it gives 6.
  if (n == 0 || (width != 0 && n != width)) return std::nullopt;
  int v = 0;
  std::from_chars(s.data(), s.data() + n, v);
  s.remove_prefix(n);
  return v;
}

// On a mismatch `s` stays untouched, which lets callers try one literal after another.
bool take(std::string_view& s, std::string_view literal) {
  if (!s.starts_with(literal)) return false;
  s.remove_prefix(literal.size());
  return true;
}

std::optional<unsigned> take_month(std::string_view& s) {
  for (unsigned i = 0; i < kMonths.size(); ++i)
    if (take(s, kMonths[i])) return i + 1;
  return std::nullopt;
}

bool take_spaces(std::string_view& s) {
  if (s.empty() || s.front() != ' ') return false;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return true;
}

struct Clock24 {
  int h = 0, m = 0, s = 0;
};
std::optional<Clock24> take_time(std::string_view& s) {
  auto h = take_number(s, 2);
  if (!h || !take(s, ":")) return std::nullopt;
  auto m = take_number(s, 2);
  if (!m || !take(s, ":")) return std::nullopt;
  auto sec = take_number(s, 2);
  // Second 60 is let through for leap seconds; to_unix_ms then counts 23:59:60 as the next
  // midnight.
  if (!sec || *h > 23 || *m > 59 || *sec > 60) return std::nullopt;
  return Clock24{*h, *m, *sec};
}

std::optional<std::int64_t> to_unix_ms(int year, unsigned month, int day, const Clock24& t) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(month),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Refuses days the month does not have, such as 30 Feb or day 0.
  if (!date.ok()) return std::nullopt;
  const auto days = sys_days(date).time_since_epoch().count();
  // 06 Nov 1994 08:49:37 is day 9075: 13068529 whole minutes, then 37 s, giving 784111777000.
  return ((static_cast<std::int64_t>(days) * 24 + t.h) * 60 + t.m) * 60'000 + static_cast<std::int64_t>(t.s) * 1000;
}

std::optional<std::chrono::milliseconds> delay_seconds(std::string_view text) {
  // Digits only, so a sign, a fraction or a date gives nothing and requested_wait goes on to try
  // the date layouts.
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  std::uint64_t seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Too many digits to hold is still "a very long wait".
  if (ec == std::errc::result_out_of_range) return kMaxRetryWait;
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The cap comes before the multiplication, so the product cannot overflow.
  return std::chrono::milliseconds(std::min<std::uint64_t>(seconds, kMaxRetryWait.count() / 1000) * 1000);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view s) {
  s = trimmed(s);
  // The day name, then one of three layouts told apart by what follows it.
  std::size_t name_end = 0;
  while (name_end < s.size() && ((s[name_end] >= 'A' && s[name_end] <= 'Z') || (s[name_end] >= 'a' && s[name_end] <= 'z')))
    ++name_end;
  // The name only has to be three or more letters; it is not compared with the date.
  if (name_end < 3) return std::nullopt;
  s.remove_prefix(name_end);
  if (take(s, ", ")) {
    // IMF-fixdate "06 Nov 1994 08:49:37 GMT" or RFC 850 "06-Nov-94 08:49:37 GMT".
    auto day = take_number(s, 2);
    if (!day) return std::nullopt;
    if (take(s, " ")) {
      auto month = take_month(s);
      if (!month || !take(s, " ")) return std::nullopt;
      auto year = take_number(s, 4);
      if (!year || !take(s, " ")) return std::nullopt;
      auto time = take_time(s);
      // The rest must be exactly this, so another zone or trailing text is refused.
      if (!time || s != " GMT") return std::nullopt;
      return to_unix_ms(*year, *month, *day, *time);
    }
    if (!take(s, "-")) return std::nullopt;
    auto month = take_month(s);
    if (!month || !take(s, "-")) return std::nullopt;
    auto yy = take_number(s, 2);
    if (!yy || !take(s, " ")) return std::nullopt;
    auto time = take_time(s);
    if (!time || s != " GMT") return std::nullopt;
    // 70-99 are 19xx, the rest 20xx: RFC 9110's rule (no more than 50 years ahead) until 2070.
    const int year = *yy + (*yy < 70 ? 2000 : 1900);
    return to_unix_ms(year, *month, *day, *time);
  }
  // asctime "Nov  6 08:49:37 1994"
  if (!take_spaces(s)) return std::nullopt;
  auto month = take_month(s);
  if (!month || !take_spaces(s)) return std::nullopt;
  // asctime pads a one-digit day with a second space, which take_spaces has already consumed, so
  // one or two digits are accepted.
  auto day = take_number(s, 0);
  if (!day || !take(s, " ")) return std::nullopt;
  auto time = take_time(s);
  if (!time || !take(s, " ")) return std::nullopt;
  auto year = take_number(s, 4);
  if (!year || !s.empty()) return std::nullopt;
  return to_unix_ms(*year, *month, *day, *time);
}

std::optional<std::chrono::milliseconds> requested_wait(const Response& answer, std::int64_t now_ms) {
  if (answer.status != 429 && answer.status != 503) return std::nullopt;
  // Discord's body gives the wait to the millisecond; its header rounds it up to whole seconds.
  if (auto body = json::json_from_text(answer.body); body && body->is_object()) {
    auto it = body->find("retry_after");
    if (it != body->end() && it->is_number()) {
      const double seconds = it->get<double>();
      // A negative or non-finite number is ignored and the headers decide.
      if (std::isfinite(seconds) && seconds >= 0) {
        // Rounded up so that the retry does not come early: 0.0641 s becomes 65 ms.
        const double ms = std::ceil(seconds * 1000.0);
        // Compared as a double first, because converting one too large for int64_t is undefined.
        return ms >= static_cast<double>(kMaxRetryWait.count()) ? kMaxRetryWait
                                                                : std::chrono::milliseconds(static_cast<std::int64_t>(ms));
      }
    }
  }
  auto header = answer.header("Retry-After");
  if (!header) {
    // Twitch's Helix names only the epoch second its bucket is full again.
    auto reset = answer.header("Ratelimit-Reset");
    if (answer.status != 429 || !reset) return std::nullopt;
    const std::string_view digits = trimmed(*reset);
    std::uint64_t epoch = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), epoch);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Capping the epoch at 2^40 keeps the multiplication within int64_t. Epoch 1700000010 at
    // now_ms 1700000004500 gives 5500 ms; a reset already past goes negative and is clamped to 0.
    const std::int64_t wait = static_cast<std::int64_t>(std::min<std::uint64_t>(epoch, 1ULL << 40)) * 1000 - now_ms;
    return std::chrono::milliseconds(std::clamp<std::int64_t>(wait, 0, kMaxRetryWait.count()));
  }
  const std::string_view value = trimmed(*header);
  if (auto delay = delay_seconds(value)) return delay;
  auto at = parse_http_date(value);
  if (!at) return std::nullopt;
  return std::chrono::milliseconds(std::clamp<std::int64_t>(*at - now_ms, 0, kMaxRetryWait.count()));
}

std::optional<std::chrono::milliseconds> requested_wait(const HttpError& error, std::int64_t now_ms) {
  // A transport failure has no response and so names no wait.
  if (!error.response) return std::nullopt;
  return requested_wait(*error.response, now_ms);
}

std::string wait_text(std::chrono::milliseconds wait) {
  // Rounds up to whole seconds, so 1500 ms reads "2 s"; a negative wait reads "0 s".
  const std::int64_t total = std::max<std::int64_t>(0, (wait.count() + 999) / 1000);
  const std::int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  // Seconds are dropped once there are hours: 3661 s reads "1 h 1 min".
  if (h > 0) return std::to_string(h) + " h" + (m > 0 ? " " + std::to_string(m) + " min" : "");
  if (m > 0) return std::to_string(m) + " min" + (s > 0 ? " " + std::to_string(s) + " s" : "");
  return std::to_string(s) + " s";
}

// Sends at most twice, and the second answer is returned whatever it is. Only a refusal that names
// a wait is repeated, so a transport failure comes straight back. `policy.clock` must be set,
// since it is read after any failed first send.
HttpResult<Response> send_with_retry(const Client& client, const Request& request, const RetryPolicy& policy) {
  auto answer = client.send(request);
  if (answer) return answer;
  auto wait = requested_wait(answer.error(), policy.clock->unix_ms());
  // A wait beyond the policy's limit is not shortened; the first error goes back to the caller
  // without sleeping.
  if (!wait || *wait > policy.longest_wait) return answer;
  if (policy.sleep)
    policy.sleep(*wait);
  else
    std::this_thread::sleep_for(*wait);
  return client.send(request);
}

}  // namespace gc::http
