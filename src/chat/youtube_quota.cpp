#include "chat/youtube_quota.hpp"

#include <algorithm>
#include <map>

#include "platform/http/retry_after.hpp"

namespace gc::chat {

namespace {

using namespace std::chrono;

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t day_start_ms(year_month_day d) { return static_cast<std::int64_t>(sys_days(d).time_since_epoch().count()) * kDayMs; }

year_month_day date_of(std::int64_t ms) { return year_month_day(sys_days(days(floor_div(ms, kDayMs)))); }

// Whether Pacific clocks show daylight time at this instant.
bool pacific_daylight(std::int64_t utc_ms) {
  const std::int64_t standard = utc_ms - 8 * kHourMs;  // the clock as PST reads it
  const year y = date_of(standard).year();
  const std::int64_t starts = day_start_ms(year_month_day(sys_days(y / March / Sunday[2]))) + 2 * kHourMs;
  const std::int64_t ends = day_start_ms(year_month_day(sys_days(y / November / Sunday[1]))) + 1 * kHourMs;
  return standard >= starts && standard < ends;
}

}  // namespace

std::int64_t next_pacific_midnight(std::int64_t now_ms) {
  const std::int64_t offset = pacific_daylight(now_ms) ? -7 * kHourMs : -8 * kHourMs;
  const std::int64_t local_midnight = (floor_div(now_ms + offset, kDayMs) + 1) * kDayMs;
  // Clocks change at 02:00, so midnight has the offset of the day before the change: try both, keep the one that
  // agrees with itself.
  for (std::int64_t o : {-7 * kHourMs, -8 * kHourMs}) {
    const std::int64_t utc = local_midnight - o;
    if ((pacific_daylight(utc) ? -7 * kHourMs : -8 * kHourMs) == o) return utc;
  }
  return local_midnight + 8 * kHourMs;
}

std::string youtube_quota_reset_text(std::int64_t now_ms) {
  return "it resets at midnight Pacific time, in " +
         http::wait_text(milliseconds(std::max<std::int64_t>(0, next_pacific_midnight(now_ms) - now_ms)));
}

void YoutubeQuota::roll(std::int64_t now_ms) {
  if (now_ms < day_ends_ms_) return;
  day_ends_ms_ = next_pacific_midnight(now_ms);
  spent_ = 0;
}

void YoutubeQuota::spend(int units, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  roll(now_ms);
  spent_ += units;
}

void YoutubeQuota::exhaust(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  roll(now_ms);
  spent_ = std::max(spent_, kYoutubeDailyQuota);
}

int YoutubeQuota::remaining(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  roll(now_ms);
  return std::max(0, kYoutubeDailyQuota - spent_);
}

YoutubeQuota& youtube_quota_for(std::string_view key) {
  static std::mutex mutex;
  static auto& ledgers = *new std::map<std::string, YoutubeQuota, std::less<>>();
  std::lock_guard lock(mutex);
  auto it = ledgers.find(key);
  if (it == ledgers.end()) it = ledgers.try_emplace(std::string(key)).first;
  return it->second;
}

std::int64_t budget_poll_interval(int remaining, std::int64_t now_ms, std::int64_t provider_ms, std::int64_t longest_ms) {
  const std::int64_t horizon =
      std::min<std::int64_t>(duration_cast<milliseconds>(kYoutubeStreamDay).count(), next_pacific_midnight(now_ms) - now_ms);
  const std::int64_t pages = remaining / kYoutubeChatPageCost;
  const std::int64_t paced = pages > 0 ? (horizon + pages - 1) / pages : longest_ms;
  return std::clamp(std::max(provider_ms, paced), provider_ms, std::max(provider_ms, longest_ms));
}

std::chrono::milliseconds youtube_quota_lasts(int remaining, std::int64_t interval_ms) {
  return milliseconds(static_cast<std::int64_t>(remaining / kYoutubeChatPageCost) * interval_ms);
}

}  // namespace gc::chat
