#pragma once
// The YouTube Data API's daily quota as the key mode spends it. Google charges every call against the key's project
// (liveChatMessages.list 5 units, videos.list and channels.list 1, search.list 100; 10,000 units a day by default)
// and resets the count at midnight Pacific time. The ledger counts what this program spent per key since then, so the
// poll interval can stretch the rest over a streamer's day.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace gc::chat {

inline constexpr int kYoutubeDailyQuota = 10'000;
inline constexpr int kYoutubeChatPageCost = 5;
inline constexpr int kYoutubeListCost = 1;  // videos.list, channels.list
inline constexpr int kYoutubeSearchCost = 100;
// How long a day's quota should last at the least: a long stream.
inline constexpr std::chrono::hours kYoutubeStreamDay{8};

// Unix ms of the next midnight in America/Los_Angeles after `now_ms` (PDT from the second Sunday of March, 02:00, to
// the first Sunday of November, 02:00; PST otherwise).
[[nodiscard]] std::int64_t next_pacific_midnight(std::int64_t now_ms);

// "it resets at midnight Pacific time, in 6 h 12 min"
[[nodiscard]] std::string youtube_quota_reset_text(std::int64_t now_ms);

// Units spent since the last Pacific midnight. Safe from any thread.
class YoutubeQuota {
 public:
  void spend(int units, std::int64_t now_ms);
  // Google said the quota is used up: nothing is left until the reset.
  void exhaust(std::int64_t now_ms);
  [[nodiscard]] int remaining(std::int64_t now_ms);

 private:
  void roll(std::int64_t now_ms);
  std::mutex mutex_;
  std::int64_t day_ends_ms_ = 0;
  int spent_ = 0;
};

// The process's ledger of one API key (the key itself stays in memory only).
[[nodiscard]] YoutubeQuota& youtube_quota_for(std::string_view key);

// The chat page interval that makes `remaining` units last until the reset or a streamer's day, whichever comes
// first: never shorter than `provider_ms` (what the page asked for), never longer than `longest_ms`.
[[nodiscard]] std::int64_t budget_poll_interval(int remaining, std::int64_t now_ms, std::int64_t provider_ms,
                                                std::int64_t longest_ms);

// How long `remaining` units last at one chat page per `interval_ms`.
[[nodiscard]] std::chrono::milliseconds youtube_quota_lasts(int remaining, std::int64_t interval_ms);

}  // namespace gc::chat
