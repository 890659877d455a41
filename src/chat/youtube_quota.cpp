/*
 * Counts the API units spent on each key until the next Pacific midnight and turns what is left
 * into a chat poll interval. Each public method of the ledger takes its lock and rolls the day
 * over before it touches the count, so units of a finished day are not carried on. Changes are
 * written through to one JSON file that the ledgers share, with one entry per key, and keep_in
 * reads that entry back. The clock functions work on Unix milliseconds with whole-day arithmetic
 * and use no time zone database.
 */
#include "chat/youtube_quota.hpp"

#include <algorithm>
#include <map>

#include "base/files.hpp"
#include "base/json.hpp"
#include "chat/json_fields.hpp"
#include "platform/http/retry_after.hpp"
#include "platform/protect/digest.hpp"

namespace gc::chat {

namespace {

using namespace std::chrono;

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;

// Rounds down where plain division rounds toward zero: -1 ms over a day gives -1, not 0, so
// instants before 1970 still land in their own day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t day_start_ms(year_month_day d) { return static_cast<std::int64_t>(sys_days(d).time_since_epoch().count()) * kDayMs; }

year_month_day date_of(std::int64_t ms) { return year_month_day(sys_days(days(floor_div(ms, kDayMs)))); }

// Whether Pacific clocks show daylight time at this instant.
bool pacific_daylight(std::int64_t utc_ms) {
  const std::int64_t standard = utc_ms - 8 * kHourMs;  // the clock as PST reads it
  const year y = date_of(standard).year();
  const std::int64_t starts = day_start_ms(year_month_day(sys_days(y / March / Sunday[2]))) + 2 * kHourMs;
  // Both limits are read on the standard clock: 02:00 PDT in November is 01:00 PST, hence one hour
  // here and two in March.
  const std::int64_t ends = day_start_ms(year_month_day(sys_days(y / November / Sunday[1]))) + 1 * kHourMs;
  return standard >= starts && standard < ends;
}

// One lock for every ledger's read-modify-write of the shared file.
std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}

// A file that is absent, does not parse or holds something other than an object reads as an empty
// object, so callers can index the result without checks.
json::Value read_ledger_file(const std::filesystem::path& file) {
  auto text = read_file(file);
  if (!text) return json::Value::object();
  auto v = json::json_from_text(*text);
  return v && v->is_object() ? std::move(*v) : json::Value::object();
}

}  // namespace

std::int64_t next_pacific_midnight(std::int64_t now_ms) {
  const std::int64_t offset = pacific_daylight(now_ms) ? -7 * kHourMs : -8 * kHourMs;
  // The +1 makes this strictly later than now, even when now is exactly midnight.
  const std::int64_t local_midnight = (floor_div(now_ms + offset, kDayMs) + 1) * kDayMs;
  // Clocks change at 02:00, so midnight has the offset of the day before the change: try both, keep the one that
  // agrees with itself.
  for (std::int64_t o : {-7 * kHourMs, -8 * kHourMs}) {
    const std::int64_t utc = local_midnight - o;
    // On the November Sunday at 00:30 PDT, the -7 h try gives Monday 07:00 UTC, which is 23:00 PST
    // and disagrees; the -8 h try gives 08:00 UTC and is returned.
    if ((pacific_daylight(utc) ? -7 * kHourMs : -8 * kHourMs) == o) return utc;
  }
  return local_midnight + 8 * kHourMs;
}

std::string youtube_quota_reset_text(std::int64_t now_ms) {
  return "it resets at midnight Pacific time, in " +
         http::wait_text(milliseconds(std::max<std::int64_t>(0, next_pacific_midnight(now_ms) - now_ms)));
}

void YoutubeQuota::roll(std::int64_t now_ms) {
  // day_ends_ms_ starts at 0, so the first call with a real time sets it. A clock that steps back
  // keeps the current day and its count.
  if (now_ms < day_ends_ms_) return;
  day_ends_ms_ = next_pacific_midnight(now_ms);
  spent_ = 0;
  search_refused_ = false;
}

void YoutubeQuota::keep_in(const std::filesystem::path& file, std::string entry, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  roll(now_ms);
  if (file_ == file && entry_ == entry) return;
  file_ = file;
  entry_ = std::move(entry);
  json::Value all;
  {
    // Taken while mutex_ is held, as in save; the opposite order anywhere could deadlock.
    std::lock_guard f(file_mutex());
    all = read_ledger_file(file_);
  }
  const json::Value* mine = member(all, entry_);
  // Only what was spent in this same Pacific day counts.
  if (mine && unsigned_member(*mine, "dayEndsMs") == static_cast<std::uint64_t>(day_ends_ms_)) {
    const auto spent = unsigned_member(*mine, "spent").value_or(0);
    // The larger count wins, not the sum. The file's number is capped at the quota before it is
    // narrowed to int, so a huge value cannot overflow.
    spent_ = std::max(spent_, static_cast<int>(std::min<std::uint64_t>(spent, kYoutubeDailyQuota)));
    const json::Value* refused = member(*mine, "searchRefused");
    search_refused_ = search_refused_ || (refused && refused->is_boolean() && refused->get<bool>());
  }
}

void YoutubeQuota::save() {
  if (file_.empty()) return;
  std::lock_guard f(file_mutex());
  // Read again under the file lock, so entries that other ledgers wrote in the meantime survive
  // this write.
  json::Value all = read_ledger_file(file_);
  // Entries of a day that ended are dropped.
  for (auto it = all.begin(); it != all.end();) {
    const auto ends = unsigned_member(*it, "dayEndsMs");
    // An entry without a readable dayEndsMs goes too. erase returns the next iterator, as the
    // erased one must not be advanced.
    it = ends && *ends >= static_cast<std::uint64_t>(day_ends_ms_) ? std::next(it) : all.erase(it);
  }
  all[entry_] = {{"dayEndsMs", day_ends_ms_}, {"spent", spent_}, {"searchRefused", search_refused_}};
  const auto decodes = [](std::string_view text) {
    auto v = json::json_from_text(text);
    return v && v->is_object();
  };
  (void)save_settings_file(file_, json::write_json_pretty(all), decodes);
}

void YoutubeQuota::spend(int units, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  roll(now_ms);
  spent_ += units;
  save();
}

void YoutubeQuota::exhaust(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  roll(now_ms);
  spent_ = std::max(spent_, kYoutubeDailyQuota);
  save();
}

void YoutubeQuota::refuse_search(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  roll(now_ms);
  // spent_ stays as it is, so remaining still offers units for chat pages.
  search_refused_ = true;
  save();
}

bool YoutubeQuota::search_refused(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  roll(now_ms);
  return search_refused_;
}

int YoutubeQuota::remaining(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  roll(now_ms);
  return std::max(0, kYoutubeDailyQuota - spent_);
}

std::string youtube_quota_entry(std::string_view key) {
  // Changing the prefix or the length would leave the entries already stored under names nobody
  // looks up.
  return platform::sha256_hex("youtube-quota " + std::string(key)).substr(0, 16);
}

YoutubeQuota& youtube_quota_for(std::string_view key, const std::filesystem::path& data_root, std::int64_t now_ms) {
  static std::mutex mutex;
  // Never deleted, so the references handed out stay valid for threads still running at exit; map
  // nodes do not move when keys are added.
  static auto& ledgers = *new std::map<std::string, YoutubeQuota, std::less<>>();
  YoutubeQuota* ledger = nullptr;
  {
    std::lock_guard lock(mutex);
    auto it = ledgers.find(key);
    if (it == ledgers.end()) it = ledgers.try_emplace(std::string(key)).first;
    ledger = &it->second;
  }
  // Runs after the map's lock is released, so reading the file for one key does not hold up
  // lookups of others.
  if (!data_root.empty()) ledger->keep_in(data_root / kYoutubeQuotaFile, youtube_quota_entry(key), now_ms);
  return *ledger;
}

std::int64_t budget_poll_interval(int remaining, std::int64_t now_ms, std::int64_t provider_ms, std::int64_t longest_ms) {
  const std::int64_t horizon =
      std::min<std::int64_t>(duration_cast<milliseconds>(kYoutubeStreamDay).count(), next_pacific_midnight(now_ms) - now_ms);
  const std::int64_t pages = remaining / kYoutubeChatPageCost;
  // Rounded up so the pages do not run out early: 10,000 units are 2,000 pages, over 8 h
  // (28,800,000 ms) one every 14,400 ms. Too few units for one page give the longest interval.
  const std::int64_t paced = pages > 0 ? (horizon + pages - 1) / pages : longest_ms;
  // When provider_ms exceeds longest_ms the provider wins, which also keeps clamp's lower bound
  // from passing its upper one.
  return std::clamp(std::max(provider_ms, paced), provider_ms, std::max(provider_ms, longest_ms));
}

std::chrono::milliseconds youtube_quota_lasts(int remaining, std::int64_t interval_ms) {
  // Units short of a full page do not count: 23 units are 4 pages, 20 s at 5,000 ms.
  return milliseconds(static_cast<std::int64_t>(remaining / kYoutubeChatPageCost) * interval_ms);
}

}  // namespace gc::chat
